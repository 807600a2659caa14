/*
 * Tests SettingsDocument by writing XML files into a temporary folder and opening them. Lookups
 * must select only direct children by exact name, with the root standing for a null parent. Names
 * shaped like query syntax must match nothing. Save must replace the file through a temporary,
 * keep the old bytes when the replace fails, and refuse a document that failed to load.
 */
#include "service/settings/settings_document.h"

#include <gtest/gtest.h>

#include "tests/unit/settings_test_support.h"

namespace {

using settings_test::ChildNames;
using settings_test::Exists;
using settings_test::ReadBytes;
using settings_test::TempFolder;
using settings_test::Wrap;

class SettingsDocumentTest : public ::testing::Test {
 protected:
  // Opens a document over `body` under the root element.
  std::wstring OpenBody(const std::string& body) {
    std::wstring path = folder_.Write(L"doc.xml", Wrap(body));
    // A failed Open is only recorded here, so the test goes on and fails later at its first
    // lookup.
    EXPECT_EQ(document_.Open(path), 0);
    return path;
  }
  std::wstring TextOf(IXMLDOMNode* parent, const wchar_t* name) {
    std::wstring text;
    // ChildText reports a miss by returning false; the wide name is turned into UTF-8 so it can be
    // streamed into the failure message.
    EXPECT_TRUE(document_.ChildText(parent, name, text)) << settings::Utf8(name);
    return text;
  }

  TempFolder folder_;
  SettingsDocument document_;
};

TEST_F(SettingsDocumentTest, LookupsAreChildSelectionsUnderTheRoot) {
  OpenBody("<A>1</A><B><A>inner</A><C>c</C></B><A>second</A>");
  EXPECT_EQ(TextOf(nullptr, L"A"), L"1");  // first match
  auto b = document_.SelectChild(nullptr, L"B");
  ASSERT_TRUE(b);
  EXPECT_EQ(TextOf(b.get(), L"A"), L"inner");
  EXPECT_FALSE(document_.SelectChild(nullptr, L"C"));  // children only, not descendants
  // The third argument is a zero-based index among same-named direct children: 1 gives the second
  // root-level A, and 2 finds nothing because the A inside B is not counted.
  EXPECT_EQ(SettingsDocument::NodeName(document_.SelectChild(nullptr, L"A", 1).get()), L"A");
  EXPECT_EQ(SettingsDocument::Text(document_.SelectChild(nullptr, L"A", 1).get()), L"second");
  EXPECT_FALSE(document_.SelectChild(nullptr, L"A", 2));
  // A miss must leave the out string alone, so a value the caller preset survives.
  std::wstring text = L"untouched";
  EXPECT_FALSE(document_.ChildText(nullptr, L"Missing", text));
  EXPECT_EQ(text, L"untouched");
}

TEST_F(SettingsDocumentTest, NamesThatWouldBeQueriesFindNothing) {
  OpenBody("<A><B>deep</B></A><K>k</K>");
  auto a = document_.SelectChild(nullptr, L"A");
  ASSERT_TRUE(a);
  // Each name is empty, not a valid element name, or would mean something else inside a path
  // query; taken literally none matches, and AppendChild refuses to make an element under it.
  for (const wchar_t* name : {L"*", L"..", L"/CorvexTablet/K", L"B|../K", L"K[1]", L"", L"a b"}) {
    EXPECT_FALSE(document_.SelectChild(a.get(), name)) << settings::Utf8(name);
    EXPECT_FALSE(document_.AppendChild(a.get(), name)) << settings::Utf8(name);
  }
  EXPECT_EQ(ChildNames(a.get()), std::vector<std::wstring>{L"B"});
}

TEST_F(SettingsDocumentTest, SetChildTextCreatesOnlyWhatIsMissing) {
  OpenBody("<A>old</A>");
  // The existing A gets its text replaced rather than a second A added; the missing B is appended
  // after it, which the A, B order below checks.
  EXPECT_TRUE(document_.SetChildText(nullptr, L"A", L"new"));
  EXPECT_TRUE(document_.SetChildText(nullptr, L"B", L"made"));
  auto root = document_.Root();
  EXPECT_EQ(ChildNames(root.get()), (std::vector<std::wstring>{L"A", L"B"}));
  EXPECT_EQ(TextOf(nullptr, L"A"), L"new");
  EXPECT_EQ(TextOf(nullptr, L"B"), L"made");
}

TEST_F(SettingsDocumentTest, TextOutsideXmlSurvivesASaveAndTheFileStaysReadable) {
  std::wstring path = OpenBody("<K>x</K>");
  const std::wstring stroke = L"{CTRL}\x01<&>\"'\x7F撤销\U0001F600";
  ASSERT_TRUE(document_.SetChildText(nullptr, L"K", stroke));
  ASSERT_EQ(document_.Save(), 0);

  SettingsDocument reread;
  ASSERT_EQ(reread.Open(path), 0);
  std::wstring text;
  ASSERT_TRUE(reread.ChildText(nullptr, L"K", text));
  // U+0001 is not allowed in XML 1.0 text and does not come back; the markup characters, DEL, the
  // CJK text and the two-unit UTF-16 emoji all read back unchanged, so the written file still
  // parses.
  EXPECT_EQ(text, L"{CTRL}<&>\"'\x7F撤销\U0001F600");
}

TEST_F(SettingsDocumentTest, SaveReplacesTheFileAndLeavesNoTemporary) {
  std::wstring path = OpenBody("<A>1</A>");
  document_.SetChildText(nullptr, L"A", L"2");
  ASSERT_EQ(document_.Save(), 0);
  EXPECT_FALSE(Exists(SettingsDocument::TempPathFor(path)));
  SettingsDocument reread;
  ASSERT_EQ(reread.Open(path), 0);
  std::wstring text;
  ASSERT_TRUE(reread.ChildText(nullptr, L"A", text));
  EXPECT_EQ(text, L"2");
}

TEST_F(SettingsDocumentTest, FailedSaveLeavesTheFileAsItWas) {
  std::wstring path = OpenBody("<A>1</A>");
  const std::string before = ReadBytes(path);
  document_.SetChildText(nullptr, L"A", L"2");
  {
    // Another program holds the file without letting it be replaced.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The handle shares only reading, so replacing the file it holds fails; Save must return -1
    // and report that the file was not written.
    settings_test::DiagCapture diag;
    EXPECT_EQ(document_.Save(), -1);
    EXPECT_NE(diag.text().find("not written"), std::string::npos);
    CloseHandle(holder);
  }
  // The old bytes and the absent temporary show the failed save neither changed the file nor left
  // its temporary behind.
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_FALSE(Exists(SettingsDocument::TempPathFor(path)));
}

TEST_F(SettingsDocumentTest, UnloadedDocumentFindsNothingAndNeverOverwrites) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"malformed", "<CorvexTablet><A>1</A>"},
      {"empty", ""},
      {"not xml", "PK\x03\x04 binary"},
  };
  for (const Case& c : cases) {
    std::wstring path = folder_.Write(L"bad.xml", c.bytes);
    SettingsDocument bad;
    EXPECT_EQ(bad.Open(path), -1) << c.what;
    EXPECT_FALSE(bad.IsLoaded()) << c.what;
    // The parser exists even though no tree was loaded.
    EXPECT_TRUE(bad.HasParser()) << c.what;
    EXPECT_FALSE(bad.SelectChild(nullptr, L"A")) << c.what;
    // With no root, what is made stays unattached and the document stays empty.
    bad.SetChildText(nullptr, L"A", L"x");
    EXPECT_TRUE(bad.AppendChild(nullptr, L"A")) << c.what;
    EXPECT_FALSE(bad.SelectChild(nullptr, L"A")) << c.what;
    // Save refuses an unloaded document, so the bad bytes on disk are kept rather than replaced.
    EXPECT_EQ(bad.Save(), -1) << c.what;
    EXPECT_EQ(ReadBytes(path), c.bytes) << c.what;
  }
  SettingsDocument missing;
  EXPECT_EQ(missing.Open(folder_ / L"absent.xml"), -1);
  EXPECT_EQ(missing.Save(), -1);
  EXPECT_FALSE(Exists(folder_ / L"absent.xml"));
}

TEST_F(SettingsDocumentTest, ReopeningReplacesTheEarlierDocument) {
  OpenBody("<A>first</A>");
  std::wstring second = folder_.Write(L"second.xml", Wrap("<B>second</B>"));
  ASSERT_EQ(document_.Open(second), 0);
  EXPECT_FALSE(document_.SelectChild(nullptr, L"A"));
  EXPECT_EQ(TextOf(nullptr, L"B"), L"second");
  EXPECT_EQ(document_.path(), second);
}

TEST_F(SettingsDocumentTest, ChildElementsSkipCommentsAndText) {
  // The comment, the text and the processing instruction are siblings of E1 and E2 but not
  // elements, so ChildNames lists only the two elements.
  OpenBody("<L><!-- note --><E1/>text<?pi x?><E2/></L>");
  auto list = document_.SelectChild(nullptr, L"L");
  ASSERT_TRUE(list);
  EXPECT_EQ(ChildNames(list.get()), (std::vector<std::wstring>{L"E1", L"E2"}));
}

}  // namespace
