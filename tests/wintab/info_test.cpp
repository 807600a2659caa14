// WTInfoA and WTInfoW: sizes and values of every category and index.
#include <gmock/gmock.h>

#include <string>

#include "tests/wintab/wintab_fixture.h"

namespace wintab_test {
namespace {

using ::testing::ElementsAreArray;

// Each test reads answers from this buffer: Ask fills it with 0xEE, calls Info, and returns the
// byte count it reports. Bytes still holding 0xEE were not written, and the readers below decode
// fields at byte offsets within the answer.
class InfoTest : public LibraryTest {
 protected:
  // The 4096-byte refill on every call keeps the previous answer from showing through. It also
  // leaves room past the largest answer, so stray writes stay visible.
  UINT Ask(bool wide, UINT category, UINT index) {
    buffer.assign(4096, 0xEE);
    return library->Info(wide, category, index, buffer.data());
  }
  // memcpy is used because answers pack fields at odd offsets such as 5, 9 or 11, where a direct
  // 32-bit load would be unaligned. Bytes are read in host order.
  uint32_t U32(size_t offset) const {
    uint32_t value;
    std::memcpy(&value, buffer.data() + offset, 4);
    return value;
  }
  uint16_t U16(size_t offset) const {
    uint16_t value;
    std::memcpy(&value, buffer.data() + offset, 2);
    return value;
  }
  // Reads up to the first zero byte, so it depends on the answer writing its own terminator; the
  // 0xEE fill supplies none.
  std::string Text(size_t offset) const {
    return reinterpret_cast<const char*>(buffer.data() + offset);
  }
  // Builds the string one 16-bit unit at a time and stops at the first zero unit. It does not cast
  // the buffer, because wchar_t is not 16 bits on every platform.
  std::wstring Wide(size_t offset) const {
    std::wstring text;
    for (size_t i = offset; U16(i) != 0; i += 2) text += static_cast<wchar_t>(U16(i));
    return text;
  }
  // The context fields start right after the name: 40 bytes in the ANSI answer and 80 in the wide
  // one. Both whole answers therefore end in the same 132-byte block (172 - 40 = 212 - 80 = 132).
  const ContextFields& Fields(bool wide) const {
    return *reinterpret_cast<const ContextFields*>(buffer.data() + (wide ? 80 : 40));
  }

  std::vector<uint8_t> buffer;
};

// One expected-size row: ansi is the count from the ANSI call, wide the count from the wide call,
// and 0 means not answered.
struct SizeCase {
  UINT category, index, ansi, wide;
};

// Bytes written for each answered category and index, and 0 for what is not
// answered. Texts grow to UTF-16 in the wide call; nothing else does.
TEST_F(InfoTest, AnswerSizes) {
  // Whole-category rows are the sum of their parts. For the interface, a 7-byte name, two 2-byte
  // versions and seven 4-byte counts give 7 + 4 + 28 = 39. The 14-byte wide name gives 46.
  const SizeCase cases[] = {
      {WTI_INTERFACE, 0, 39, 46},         {WTI_INTERFACE, IFC_WINTABID, 7, 14},
      {WTI_INTERFACE, IFC_SPECVERSION, 2, 2}, {WTI_INTERFACE, IFC_IMPLVERSION, 2, 2},
      {WTI_INTERFACE, IFC_NMANAGERS, 4, 4},  {WTI_INTERFACE, 11, 0, 0},
      {WTI_STATUS, 0, 32, 32},            {WTI_STATUS, STA_CONTEXTS, 4, 4},
      {WTI_STATUS, STA_SYSBTNUSE, 4, 4},  {WTI_STATUS, 9, 0, 0},
      {WTI_DEFCONTEXT, 0, 172, 212},      {WTI_DEFCONTEXT, CTX_NAME, 40, 80},
      {WTI_DEFCONTEXT, CTX_OPTIONS, 4, 4}, {WTI_DEFCONTEXT, CTX_SYSSENSY, 4, 4},
      {WTI_DEFCONTEXT, 35, 0, 0},         {WTI_DEFSYSCTX, 0, 172, 212},
      {WTI_DEVICES, 0, 14 + 168, 28 + 168}, {WTI_DEVICES, DVC_NAME, 14, 28},
      {WTI_DEVICES, DVC_X, 16, 16},       {WTI_DEVICES, DVC_NPRESSURE, 16, 16},
      {WTI_DEVICES, DVC_ORIENTATION, 48, 48}, {WTI_DEVICES, DVC_Z, 0, 0},
      {WTI_DEVICES, DVC_TPRESSURE, 0, 0}, {WTI_DEVICES, DVC_ROTATION, 0, 0},
      {WTI_DEVICES, DVC_PNPID, 0, 0},     {WTI_DEVICES + 1, DVC_NAME, 0, 0},
      {WTI_CURSORS + 0, CSR_NAME, 5, 10}, {WTI_CURSORS + 1, CSR_NAME, 16, 32},
      {WTI_CURSORS + 2, CSR_NAME, 9, 18}, {WTI_CURSORS + 4, CSR_NAME, 16, 32},
      {WTI_CURSORS + 1, 0, 15 + 1160, 32 + 1211}, {WTI_CURSORS + 0, 0, 4 + 1160, 10 + 1211},
      {WTI_CURSORS + 1, CSR_BUTTONS, 1, 1}, {WTI_CURSORS + 1, CSR_BTNNAMES, 52, 104},
      {WTI_CURSORS + 1, CSR_BUTTONMAP, 32, 32}, {WTI_CURSORS + 1, CSR_SYSBTNMAP, 32, 32},
      {WTI_CURSORS + 1, CSR_NPBUTTON, 1, 1}, {WTI_CURSORS + 2, CSR_NPBUTTON, 0, 0},
      {WTI_CURSORS + 1, CSR_NPBTNMARKS, 8, 8}, {WTI_CURSORS + 4, CSR_NPBTNMARKS, 0, 0},
      {WTI_CURSORS + 3, CSR_NPRESPONSE, 1024, 1024}, {WTI_CURSORS + 0, CSR_PHYSID, 4, 4},
      {WTI_CURSORS + 1, CSR_TYPE, 4, 4},  {WTI_CURSORS + 2, CSR_TYPE, 0, 0},
      {WTI_CURSORS + 1, CSR_TPBUTTON, 0, 0}, {WTI_CURSORS + 1, CSR_MODE, 0, 0},
      {WTI_CURSORS + 1, CSR_CAPABILITIES, 0, 0}, {WTI_CURSORS + 6, CSR_NAME, 0, 0},
      {WTI_EXTENSIONS, EXT_NAME, 23, 46}, {WTI_EXTENSIONS, EXT_TAG, 4, 4},
      {WTI_EXTENSIONS, EXT_MASK, 4, 4},   {WTI_EXTENSIONS, 4, 0, 0},
      {WTI_EXTENSIONS + 1, EXT_NAME, 0, 0}, {WTI_DDCTXS, CTX_NAME, 40, 80},
      {WTI_DDCTXS, CTX_OPTIONS, 0, 0},    {WTI_DDCTXS + 1, CTX_NAME, 0, 0},
      {WTI_DSCTXS, CTX_NAME, 40, 80},     {WTI_DSCTXS + 1, CTX_NAME, 0, 0},
      {5, 1, 0, 0},                       {99, 1, 0, 0},
  };
  // The streamed prefix A or W, with category/index, identifies which call of a row failed.
  for (const SizeCase& c : cases) {
    EXPECT_EQ(Ask(false, c.category, c.index), c.ansi) << "A " << c.category << "/" << c.index;
    EXPECT_EQ(Ask(true, c.category, c.index), c.wide) << "W " << c.category << "/" << c.index;
  }
}

// The caller is not told the buffer's size: 2000 bytes must hold every
// answer, and nothing is written past the size an answer reports.
TEST_F(InfoTest, EveryAnswerFitsTwoThousandBytesAndStaysInsideItsSize) {
  // Sweeps categories 0 to 600 and indexes 0 to 40 in both character sets, far beyond the numbers
  // listed in AnswerSizes.
  for (bool wide : {false, true}) {
    for (UINT category = 0; category <= 600; ++category) {
      for (UINT index = 0; index <= 40; ++index) {
        const UINT size = Ask(wide, category, index);
        ASSERT_LE(size, movrel::kInfoBufferBytes) << category << "/" << index;
        // Category 0 returns the buffer size of 2000, not a count of bytes written, so there is no
        // reported end to check past.
        if (category == 0) continue;
        // Every byte from the reported size up to the end of the 4096-byte buffer must still hold
        // the fill.
        for (size_t i = size; i < buffer.size(); ++i) {
          ASSERT_EQ(buffer[i], 0xEE) << category << "/" << index << " wrote byte " << i;
        }
      }
    }
  }
}

// A null output pointer yields 2000 whatever category and index are given. Category 0 yields 2000
// even with a real buffer, whatever the index.
TEST_F(InfoTest, NullBufferAndCategoryZeroAskForTheBufferSize) {
  EXPECT_EQ(library->Info(false, WTI_DEVICES, DVC_NAME, nullptr), 2000u);
  EXPECT_EQ(library->Info(true, 0, 0, nullptr), 2000u);
  EXPECT_EQ(Ask(false, 0, 0), 2000u);
  EXPECT_EQ(Ask(true, 0, 7), 2000u);
}

TEST_F(InfoTest, WithoutASectionNothingIsAnswered) {
  // A Library built with a null section answers nothing, not even category 0, and leaves the
  // output bytes untouched. Only the null-pointer size query still returns 2000.
  movrel::Library lonely(host, nullptr);
  std::vector<uint8_t> out(64, 0xEE);
  for (UINT category : {0u, 1u, 2u, 3u, 100u, 200u}) {
    EXPECT_EQ(lonely.Info(false, category, 1, out.data()), 0u) << category;
    EXPECT_EQ(lonely.Info(true, category, 1, out.data()), 0u) << category;
  }
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
  EXPECT_EQ(lonely.Info(false, 1, 1, nullptr), 2000u);
}

// In the ANSI answer the name and its zero take bytes 0 to 6. The two 16-bit versions sit at 7 and
// 9, and the seven counts run from 11 to 38.
TEST_F(InfoTest, InterfaceAsAWhole) {
  ASSERT_EQ(Ask(false, WTI_INTERFACE, 0), 39u);
  EXPECT_EQ(Text(0), "WINTAB");
  EXPECT_EQ(U16(7), 0x0104);
  EXPECT_EQ(U16(9), 0x0150);
  const uint32_t counts[] = {1, 6, 29, 0xC00F, 440, 1, 8};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(U32(11 + 4 * i), counts[i]) << "count " << i;

  // The wide name takes 14 bytes, so every later field moves by 7. The first version lands at 14,
  // and the fourth count at 18 + 12 = 30.
  ASSERT_EQ(Ask(true, WTI_INTERFACE, 0), 46u);
  EXPECT_EQ(Wide(0), L"WINTAB");
  EXPECT_EQ(U16(14), 0x0104);
  EXPECT_EQ(U32(18 + 4 * 3), 0xC00Fu);
}

// A program that sizes its contexts by the count the interface states can
// open every one of them, and not one more.
TEST_F(InfoTest, TheStatedNumberOfContextsIsWhatOpensAtOnce) {
  // The stated count is opened alternately by library and other, and one more open then fails.
  // Since both Library objects draw on one limit, the limit is shared between them.
  ASSERT_EQ(Ask(false, WTI_INTERFACE, IFC_NCONTEXTS), 4u);
  const uint32_t stated = U32(0);
  const LOGCONTEXTA context = ContextA(0x15C0);
  for (uint32_t n = 0; n < stated; ++n) {
    // Half of them another program's, as the table is the machine's.
    movrel::Library& opener = n % 2 == 0 ? *library : *other;
    EXPECT_NE(opener.OpenA(kWindow, &context, TRUE), 0u) << "context " << n + 1 << " of " << stated;
  }
  EXPECT_EQ(library->OpenA(kWindow, &context, TRUE), 0u) << "one more than stated";
  ASSERT_EQ(Ask(false, WTI_STATUS, STA_CONTEXTS), 4u);
  EXPECT_EQ(U32(0), stated);
}

// One open through library and two through other give a count of 3, so the status counts across
// both objects.
TEST_F(InfoTest, StatusCountsTheContextsOfEveryProcess) {
  const LOGCONTEXTA context = ContextA(0x15C0);
  library->OpenA(kWindow, &context, TRUE);
  other->OpenA(kWindow, &context, TRUE);
  other->OpenA(kWindow, &context, TRUE);
  ASSERT_EQ(Ask(false, WTI_STATUS, STA_CONTEXTS), 4u);
  EXPECT_EQ(U32(0), 3u);
  // The whole status answer is eight 32-bit values and no text, so its size is 32 in both
  // character sets. Index i + 1 sits at offset 4 * i.
  ASSERT_EQ(Ask(true, WTI_STATUS, 0), 32u);
  const uint32_t values[] = {3, 1, 230, 0x01C0, 1, 1, 0xFFFFFFFF, 7};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(U32(4 * i), values[i]) << "index " << i + 1;
}

TEST_F(InfoTest, DefaultContext) {
  ASSERT_EQ(Ask(false, WTI_DEFCONTEXT, 0), 172u);
  EXPECT_EQ(Text(0), "Default Context");
  const ContextFields& f = Fields(false);
  EXPECT_EQ(f.lcOptions, 0u);
  EXPECT_EQ(f.lcMsgBase, 0x7FF0u);
  EXPECT_EQ(f.lcPktRate, 230u);
  EXPECT_EQ(f.lcPktData, 0x15C0u);
  EXPECT_EQ(f.lcPktMode, 0u);
  EXPECT_EQ(f.lcMoveMask, 0x05C0u);
  EXPECT_EQ(f.lcBtnDnMask, 0xFFFFFFFFu);
  EXPECT_EQ(f.lcInExtX, 50000);
  EXPECT_EQ(f.lcInExtY, 30000);
  EXPECT_EQ(f.lcOutOrgX, 0);
  EXPECT_EQ(f.lcOutExtX, 10000);
  EXPECT_EQ(f.lcOutExtY, 10000);
  EXPECT_EQ(f.lcSensX, 0x10000u);
  EXPECT_EQ(f.lcSysSensY, 0x10000u);
  EXPECT_EQ(f.lcSysExtX, 3200);
  EXPECT_EQ(f.lcSysExtY, 1280);
  EXPECT_EQ(f.lcSysOrgX, 0) << "only the wide call sets the origin";

  // The wide call writes the virtual screen's origin into the one record,
  // which an ANSI call then shows too.
  ASSERT_EQ(Ask(true, WTI_DEFCONTEXT, 0), 212u);
  EXPECT_EQ(Wide(0), L"Default Context");
  EXPECT_EQ(Fields(true).lcSysOrgX, -1280);
  EXPECT_EQ(Fields(true).lcSysOrgY, -200);
  // The value is stored as unsigned 32 bits, so it is cast back to signed to compare with -1280.
  ASSERT_EQ(Ask(false, WTI_DEFCONTEXT, CTX_SYSORGX), 4u);
  EXPECT_EQ(static_cast<int32_t>(U32(0)), -1280);

  // Index n is field n; the screen is read at each call.
  host.screen.width = 1024;
  // After the screen width changes to 1024, the next single-field ask reports 1024, so the extent
  // is not kept from an earlier answer.
  ASSERT_EQ(Ask(false, WTI_DEFCONTEXT, CTX_SYSEXTX), 4u);
  EXPECT_EQ(U32(0), 1024u);
  ASSERT_EQ(Ask(false, WTI_DEFCONTEXT, CTX_PKTDATA), 4u);
  EXPECT_EQ(U32(0), 0x15C0u);
}

// Here the output origin and extent equal the system ones (-1280, -200 and 3200 by 1280). The ANSI
// answer already carries the origin without a wide call in this test.
TEST_F(InfoTest, DefaultSystemContextSpansTheVirtualScreen) {
  ASSERT_EQ(Ask(false, WTI_DEFSYSCTX, 0), 172u);
  EXPECT_EQ(Text(0), "Default System Context");
  const ContextFields& f = Fields(false);
  EXPECT_EQ(f.lcOptions, static_cast<UINT>(CXO_SYSTEM));
  EXPECT_EQ(f.lcPktData, 0x15FFu);
  EXPECT_EQ(f.lcInExtX, 50000);
  EXPECT_EQ(f.lcOutOrgX, -1280);
  EXPECT_EQ(f.lcOutOrgY, -200);
  EXPECT_EQ(f.lcOutExtX, 3200);
  EXPECT_EQ(f.lcOutExtY, 1280);
  EXPECT_EQ(f.lcSysOrgX, -1280);
  EXPECT_EQ(f.lcSysExtY, 1280);
  ASSERT_EQ(Ask(true, WTI_DEFSYSCTX, CTX_NAME), 80u);
  EXPECT_EQ(Wide(0), L"Default System Context");
}

// Each axis answer is four 32-bit values: x reads minimum 0, maximum 50000, units 1, and 5080
// shifted into the upper half.
TEST_F(InfoTest, DeviceAxes) {
  ASSERT_EQ(Ask(false, WTI_DEVICES, DVC_X), 16u);
  EXPECT_THAT((std::vector<uint32_t>{U32(0), U32(4), U32(8), U32(12)}),
              ElementsAreArray({0u, 50000u, 1u, 5080u << 16}));
  ASSERT_EQ(Ask(false, WTI_DEVICES, DVC_Y), 16u);
  EXPECT_EQ(U32(4), 30000u);
  ASSERT_EQ(Ask(false, WTI_DEVICES, DVC_NPRESSURE), 16u);
  EXPECT_THAT((std::vector<uint32_t>{U32(0), U32(4), U32(8), U32(12)}),
              ElementsAreArray({0u, 8191u, 0u, 0u}));
  // Orientation is three such axes, 48 bytes; the third holds only zeros.
  ASSERT_EQ(Ask(false, WTI_DEVICES, DVC_ORIENTATION), 48u);
  EXPECT_THAT((std::vector<uint32_t>{U32(0), U32(4), U32(8), U32(12), U32(16), U32(20),
                                     U32(24), U32(28), U32(32), U32(36), U32(40), U32(44)}),
              ElementsAreArray({0u, 3599u, 3u, 3600u << 16, 0u, 900u, 3u, 3600u << 16, 0u, 0u,
                                0u, 0u}))
      << "3600 tenths a turn: azimuth 0 to 3599, as the service publishes it";
}

// Layout: a 14-byte name, then ten items at 14 + 4i (index i + 2), then five 16-byte axes from 54,
// then 48 bytes of orientation. That totals 14 + 40 + 80 + 48 = 182.
TEST_F(InfoTest, DeviceAsAWhole) {
  ASSERT_EQ(Ask(false, WTI_DEVICES, 0), 182u);
  EXPECT_EQ(Text(0), "Corvex Tablet");
  const uint32_t items[] = {12, 6, 0, 230, 0x15FF, 0, 0x0400, 0, 125, 1};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(U32(14 + 4 * i), items[i]) << "index " << i + 2;
  // Five axes without units or resolution, then the orientation block.
  const size_t axes = 14 + 40;
  EXPECT_EQ(U32(axes + 4), 50000u);
  // In the whole answer the x axis reports zero units and resolution, unlike the single DVC_X
  // answer.
  EXPECT_EQ(U32(axes + 8), 0u) << "no units in the packed x axis";
  EXPECT_EQ(U32(axes + 12), 0u);
  EXPECT_EQ(U32(axes + 16 + 4), 30000u);
  EXPECT_EQ(U32(axes + 48 + 4), 8191u);
  EXPECT_EQ(U32(axes + 80 + 4), 3599u);
  EXPECT_EQ(U32(axes + 80 + 8), 3u);

  // The wide name takes 28 bytes, so the size grows by 14 to 196 and the first item moves to 28.
  ASSERT_EQ(Ask(true, WTI_DEVICES, 0), 196u);
  EXPECT_EQ(Wide(0), L"Corvex Tablet");
  EXPECT_EQ(U32(28), 12u);
}

TEST_F(InfoTest, CursorNamesAndButtons) {
  // Cursor names keep their trailing spaces, and the stated size counts them: "Eraser  " plus its
  // zero is 9 bytes.
  ASSERT_EQ(Ask(false, WTI_CURSORS + 2, CSR_NAME), 9u);
  EXPECT_EQ(Text(0), "Eraser  ");
  ASSERT_EQ(Ask(true, WTI_CURSORS + 5, CSR_NAME), 18u);
  EXPECT_EQ(Wide(0), L"Eraser  ");
  ASSERT_EQ(Ask(false, WTI_CURSORS + 3, CSR_NAME), 5u);
  EXPECT_EQ(Text(0), "Puck");

  // Three names are packed back to back, each with its zero, and a final zero follows: 11 + 20 +
  // 20 + 1 = 52, placing them at 0, 11 and 31.
  ASSERT_EQ(Ask(false, WTI_CURSORS + 1, CSR_BTNNAMES), 52u);
  EXPECT_EQ(Text(0), "Tip Button");
  EXPECT_EQ(Text(11), "Lower Barrel Button");
  EXPECT_EQ(Text(31), "Upper Barrel Button");
  EXPECT_EQ(buffer[51], 0);
  ASSERT_EQ(Ask(true, WTI_CURSORS + 1, CSR_BTNNAMES), 104u);
  EXPECT_EQ(Wide(22), L"Lower Barrel Button");

  // The button map is the identity 0 to 31. The system map gives left and right click to buttons 0
  // and 1 and nothing to button 2.
  ASSERT_EQ(Ask(false, WTI_CURSORS + 1, CSR_BUTTONMAP), 32u);
  for (uint8_t i = 0; i < 32; ++i) EXPECT_EQ(buffer[i], i);
  ASSERT_EQ(Ask(false, WTI_CURSORS + 1, CSR_SYSBTNMAP), 32u);
  EXPECT_EQ(buffer[0], SBN_LCLICK);
  EXPECT_EQ(buffer[1], SBN_RCLICK);
  EXPECT_EQ(buffer[2], 0);
  // The response table is 256 32-bit entries, 1024 bytes; entry 200 holds 200.
  ASSERT_EQ(Ask(false, WTI_CURSORS + 1, CSR_NPRESPONSE), 1024u);
  EXPECT_EQ(U32(4 * 200), 200u);
  ASSERT_EQ(Ask(false, WTI_CURSORS + 2, CSR_PHYSID), 4u);
  EXPECT_EQ(U32(0), 0x0F01u);
  ASSERT_EQ(Ask(false, WTI_CURSORS + 4, CSR_PHYSID), 4u);
  EXPECT_EQ(U32(0), 0u);
  ASSERT_EQ(Ask(false, WTI_CURSORS + 1, CSR_TYPE), 4u);
  EXPECT_EQ(U32(0), 0x0822u);
}

TEST_F(InfoTest, CursorAsAWholeCarriesThePressureButtonForEveryCursor) {
  // Byte layout: name at 0 and 5 bytes for "Puck", then button names from 15 (52 bytes) and the
  // button map at 67. The system map follows at 99, the pressure button at 131, marks at 132 and
  // 136, and the response from 140. That gives 140 + 1024 = 1164.
  ASSERT_EQ(Ask(false, WTI_CURSORS + 0, 0), 1164u);
  EXPECT_EQ(Text(0), "Puck");
  EXPECT_EQ(U32(5), 1u);        // active
  EXPECT_EQ(U32(9), 0x15FFu);   // packet data
  EXPECT_EQ(Text(15), "Tip Button");
  EXPECT_EQ(buffer[15 + 52 + 1], 1);   // button map entry 1
  EXPECT_EQ(buffer[15 + 84 + 1], SBN_RCLICK);
  EXPECT_EQ(buffer[131], 0);           // pressure button
  EXPECT_EQ(U32(132), 0u);             // marks
  EXPECT_EQ(U32(136), 1u);
  EXPECT_EQ(U32(140 + 4 * 255), 255u); // response

  // The wide name takes 10 bytes instead of 5, so fields shift by 5; button names start at 20 and
  // grow to 104 bytes.
  ASSERT_EQ(Ask(true, WTI_CURSORS + 0, 0), 1221u);
  EXPECT_EQ(Wide(0), L"Puck");
  EXPECT_EQ(U32(10), 1u);
  EXPECT_EQ(Wide(20), L"Tip Button");
}

TEST_F(InfoTest, ExtensionAndManagerContexts) {
  // 23 bytes are the 22 characters of the name plus its zero.
  ASSERT_EQ(Ask(false, WTI_EXTENSIONS, EXT_NAME), 23u);
  EXPECT_EQ(Text(0), "Out Of Bounds Tracking");
  ASSERT_EQ(Ask(false, WTI_EXTENSIONS, EXT_MASK), 4u);
  EXPECT_EQ(U32(0), 1u);
  ASSERT_EQ(Ask(false, WTI_EXTENSIONS, EXT_TAG), 4u);
  EXPECT_EQ(U32(0), 0u);
  // The wide manager-context name answer is 80 bytes, all zero.
  ASSERT_EQ(Ask(true, WTI_DSCTXS, CTX_NAME), 80u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 80), std::vector<uint8_t>(80, 0));
}

}  // namespace
}  // namespace wintab_test
