// WTInfoA and WTInfoW: fixed answers of this implementation, apart from the
// section header's extents, the number of open contexts and the virtual
// screen at the time of the call.
#include <cstring>

#include "wintab/library.h"

namespace movrel {
namespace {

// Info writes WinTab information answers into the caller's buffer, one byte run at a time through
// Answer, and picks a builder by category: interface, status, the two default contexts, the
// device, six cursors, the extension and the empty default lists. Index 0 asks for the whole
// category: Info runs each item builder in index order, or, for the device and cursors, a packed
// layout that differs from the single items. Most values are fixed; the section supplies the
// extents and the pressure maximum, its open flags supply the context count, and the host supplies
// the virtual screen. FillDefaults seeds the two default records, and each call then updates them
// with the current screen.
constexpr char kInterfaceId[] = "WINTAB";
constexpr char kDeviceName[] = "Corvex Tablet";
constexpr char kExtensionName[] = "Out Of Bounds Tracking";
constexpr char kDefaultContextName[] = "Default Context";
constexpr char kDefaultSystemName[] = "Default System Context";
constexpr const char* kCursorNames[3] = {"Puck", "Pressure Stylus", "Eraser  "};
constexpr const char* kButtonNames[3] = {"Tip Button", "Lower Barrel Button",
                                         "Upper Barrel Button"};

constexpr UINT kCursors = 6;
constexpr UINT kPressureCursor = 1;
constexpr UINT kContextIndexes = 34;
constexpr FIX32 kInchResolution = 5080u << 16;  // 5080.0 lines per inch
constexpr LONG kCircleTenths = 3600;
constexpr FIX32 kCircleResolution = kCircleTenths << 16;  // 3600.0 tenths per turn

// Appends the answer's bytes in order.
class Answer {
 public:
  // No write is bounded: the caller's buffer must hold the whole answer, and a null output's reply
  // of kInfoBufferBytes is how a caller learns that size.
  Answer(uint8_t* out, bool wide) : out_(out), wide_(wide) {}
  UINT size() const { return size_; }

  void U8(uint8_t value) { Raw(&value, 1); }
  void U16(uint16_t value) { Raw(&value, 2); }
  void U32(uint32_t value) { Raw(&value, 4); }
  void Zeros(size_t bytes) {
    std::memset(out_ + size_, 0, bytes);
    size_ += static_cast<UINT>(bytes);
  }
  // 8-bit or UTF-16 text with its zero.
  void Text(const char* text) {
    // Each 8-bit character is zero-extended, and the terminator is included, so "WINTAB" takes 7
    // bytes narrow and 14 wide.
    for (const char* c = text;; ++c) {
      if (wide_) {
        U16(static_cast<uint8_t>(*c));
      } else {
        U8(static_cast<uint8_t>(*c));
      }
      if (*c == '\0') break;
    }
  }
  // A name in a fixed field of 40 characters, zero-padded.
  void Name(const char* text) {
    const size_t unit = wide_ ? 2 : 1;
    const size_t start = size_;
    // The whole field is zeroed first, so the loop writes only the low byte of each unit. At most
    // kContextNameChars - 1 characters are copied, so the last unit always stays zero.
    Zeros(kContextNameChars * unit);
    for (size_t i = 0; text[i] != '\0' && i < kContextNameChars - 1; ++i) {
      out_[start + i * unit] = static_cast<uint8_t>(text[i]);
    }
  }
  // Four 32-bit values make 16 bytes: minimum, maximum, units, resolution. The casts keep the bit
  // pattern of negative limits.
  void Axis(LONG minimum, LONG maximum, UINT units, FIX32 resolution) {
    U32(static_cast<uint32_t>(minimum));
    U32(static_cast<uint32_t>(maximum));
    U32(units);
    U32(resolution);
  }
  void Raw(const void* bytes, size_t count) {
    std::memcpy(out_ + size_, bytes, count);
    size_ += static_cast<UINT>(count);
  }

 private:
  uint8_t* out_;
  bool wide_;
  UINT size_ = 0;
};

// An index outside the known items writes nothing, so the answer's size stays 0.
void InterfaceItem(Answer& a, UINT index) {
  switch (index) {
    case IFC_WINTABID: a.Text(kInterfaceId); break;
    case IFC_SPECVERSION: a.U16(0x0104); break;
    case IFC_IMPLVERSION: a.U16(0x0150); break;
    case IFC_NDEVICES: a.U32(1); break;
    case IFC_NCURSORS: a.U32(kCursors); break;
    case IFC_NCONTEXTS: a.U32(kContextHandles); break;
    case IFC_CTXOPTIONS:
      a.U32(CXO_SYSTEM | CXO_PEN | CXO_MESSAGES | CXO_CSRMESSAGES | CXO_MGNINSIDE | CXO_MARGIN);
      break;
    case IFC_CTXSAVESIZE: a.U32(440); break;
    case IFC_NEXTENSIONS: a.U32(1); break;
    case IFC_NMANAGERS: a.U32(8); break;
    default: break;
  }
}

void StatusItem(Answer& a, UINT index, uint32_t openContexts) {
  switch (index) {
    case STA_CONTEXTS: a.U32(openContexts); break;
    case STA_SYSCTXS: a.U32(1); break;
    case STA_PKTRATE: a.U32(230); break;
    case STA_PKTDATA: a.U32(0x01C0); break;
    case STA_MANAGERS: a.U32(1); break;
    case STA_SYSTEM: a.U32(1); break;
    case STA_BUTTONUSE: a.U32(0xFFFFFFFF); break;
    case STA_SYSBTNUSE: a.U32(7); break;
    default: break;
  }
}

// ContextFields is read as consecutive 4-byte values starting at CTX_OPTIONS. Index CTX_OPTIONS +
// 2, for example, returns bytes 8 to 11 of the record, up to index kContextIndexes.
void ContextItem(Answer& a, UINT index, const char* name, const ContextFields& fields) {
  if (index == CTX_NAME) {
    a.Name(name);
  } else if (index >= CTX_OPTIONS && index <= kContextIndexes) {
    a.Raw(reinterpret_cast<const uint8_t*>(&fields) + 4 * (index - CTX_OPTIONS), 4);
  }
}

void DeviceItem(Answer& a, UINT index, const corvex::DrawProtocolSection& s) {
  const LONG x = static_cast<LONG>(s.extentX), y = static_cast<LONG>(s.extentY);
  const LONG pressure = static_cast<LONG>(s.pressureMax);
  switch (index) {
    case DVC_NAME: a.Text(kDeviceName); break;
    case DVC_HARDWARE: a.U32(HWC_HARDPROX | HWC_PHYSID_CURSORS); break;
    case DVC_NCSRTYPES: a.U32(kCursors); break;
    case DVC_FIRSTCSR: a.U32(0); break;
    case DVC_PKTRATE: a.U32(230); break;
    case DVC_PKTDATA: a.U32(0x15FF); break;
    case DVC_PKTMODE: a.U32(0); break;
    case DVC_CSRDATA: a.U32(0x0400); break;
    case DVC_XMARGIN: a.U32(0); break;
    case DVC_YMARGIN: a.U32(125); break;
    case DVC_ZMARGIN: a.U32(1); break;
    case DVC_X: a.Axis(0, x, TU_INCHES, kInchResolution); break;
    case DVC_Y: a.Axis(0, y, TU_INCHES, kInchResolution); break;
    case DVC_NPRESSURE: a.Axis(0, pressure, TU_NONE, 0); break;
    case DVC_ORIENTATION:
      // Azimuth runs from 0 to 3599 tenths, a full turn at 3600 per turn; altitude runs from 0 to
      // 900, a quarter turn; the third axis is empty.
      a.Axis(0, kCircleTenths - 1, TU_CIRCLE, kCircleResolution);
      a.Axis(0, 900, TU_CIRCLE, kCircleResolution);
      a.Axis(0, 0, TU_NONE, 0);
      break;
    default: break;
  }
}

// The name comes first, then DVC_HARDWARE through DVC_ZMARGIN in enum order, then five packed axes
// with the third and fifth empty, then the three orientation axes.
void WholeDevice(Answer& a, const corvex::DrawProtocolSection& s) {
  a.Text(kDeviceName);
  for (UINT index = DVC_HARDWARE; index <= DVC_ZMARGIN; ++index) DeviceItem(a, index, s);
  // The packed axes carry neither units nor resolution.
  a.Axis(0, static_cast<LONG>(s.extentX), TU_NONE, 0);
  a.Axis(0, static_cast<LONG>(s.extentY), TU_NONE, 0);
  a.Axis(0, 0, TU_NONE, 0);
  a.Axis(0, static_cast<LONG>(s.pressureMax), TU_NONE, 0);
  a.Axis(0, 0, TU_NONE, 0);
  DeviceItem(a, DVC_ORIENTATION, s);
}

void CursorItem(Answer& a, UINT cursor, UINT index) {
  switch (index) {
    // Names repeat every three cursors: cursor 4 answers "Pressure Stylus", as cursor 1 does.
    case CSR_NAME: a.Text(kCursorNames[cursor % 3]); break;
    case CSR_ACTIVE: a.U32(1); break;
    case CSR_PKTDATA: a.U32(0x15FF); break;
    case CSR_BUTTONS: a.U8(0); break;
    case CSR_BUTTONBITS: a.U8(0); break;
    case CSR_BTNNAMES:
      // Three names, each with its terminator, then an empty string that ends the list with a
      // second zero.
      for (const char* name : kButtonNames) a.Text(name);
      a.Text("");
      break;
    case CSR_BUTTONMAP:
      for (uint8_t n = 0; n < 32; ++n) a.U8(n);
      break;
    case CSR_SYSBTNMAP:
      a.U8(SBN_LCLICK);
      a.U8(SBN_RCLICK);
      a.Zeros(30);
      break;
    case CSR_NPBUTTON:
      // This item, the marks below and CSR_TYPE are written for cursor 1 only; for any other
      // cursor they answer with 0 bytes.
      if (cursor == kPressureCursor) a.U8(0);
      break;
    case CSR_NPBTNMARKS:
      if (cursor == kPressureCursor) {
        a.U32(0);
        a.U32(1);
      }
      break;
    case CSR_NPRESPONSE:
      // A linear response: 256 entries from 0 to 255, 1024 bytes.
      for (uint32_t n = 0; n < 256; ++n) a.U32(n);
      break;
    case CSR_PHYSID: a.U32(cursor == 1 || cursor == 2 ? 0x0F01 : 0); break;
    case CSR_TYPE:
      if (cursor == kPressureCursor) a.U32(0x0822);
      break;
    default: break;
  }
}

// The items from CSR_NAME to CSR_SYSBTNMAP are written in index order. The pressure fields are
// then written for every cursor, so each packed answer has the same length.
void WholeCursor(Answer& a, UINT cursor) {
  for (UINT index = CSR_NAME; index <= CSR_SYSBTNMAP; ++index) CursorItem(a, cursor, index);
  // In the packed form every cursor carries the pressure button and marks.
  a.U8(0);
  a.U32(0);
  a.U32(1);
  CursorItem(a, cursor, CSR_NPRESPONSE);
}

}  // namespace

// This dereferences section_ for the input extents, so it needs a section. The fields set here are
// shared by both defaults; the system record then widens its packet data.
void Library::FillDefaults() {
  ContextFields common{};
  common.lcMsgBase = WT_DEFBASE;
  common.lcPktRate = 230;
  common.lcMoveMask = 0x05C0;
  common.lcBtnDnMask = 0xFFFFFFFF;
  common.lcBtnUpMask = 0xFFFFFFFF;
  common.lcInExtX = static_cast<LONG>(section_->extentX);
  common.lcInExtY = static_cast<LONG>(section_->extentY);
  common.lcSensX = common.lcSensY = common.lcSensZ = kFix32One;
  common.lcSysSensX = common.lcSysSensY = kFix32One;

  defaultContext_ = common;
  defaultContext_.lcPktData = PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE | PK_ORIENTATION;
  defaultContext_.lcOutExtX = 10000;
  defaultContext_.lcOutExtY = 10000;

  defaultSystem_ = common;
  defaultSystem_.lcOptions = CXO_SYSTEM;
  defaultSystem_.lcPktData = 0x15FF;
}

UINT Library::Info(bool wide, UINT category, UINT index, void* output) {
  // A null output is a size query, answered before the section check, so it succeeds even without
  // a section.
  if (output == nullptr) return kInfoBufferBytes;
  // Without a section, every real query writes nothing and returns 0.
  if (section_ == nullptr) return 0;
  if (category == 0) return kInfoBufferBytes;
  Answer a(static_cast<uint8_t*>(output), wide);
  const corvex::DrawProtocolSection& s = *section_;

  if (category == WTI_INTERFACE) {
    if (index == 0) {
      for (UINT i = IFC_WINTABID; i <= IFC_NMANAGERS; ++i) InterfaceItem(a, i);
    } else {
      InterfaceItem(a, index);
    }
  } else if (category == WTI_STATUS) {
    uint32_t open = 0;
    // Slot 0 is skipped because it is never issued; only slots whose open value is exactly 1 are
    // counted.
    for (uint32_t h = 1; h < corvex::kDrawContextSlots; ++h) open += s.open[h] == 1 ? 1 : 0;
    if (index == 0) {
      for (UINT i = STA_CONTEXTS; i <= STA_SYSBTNUSE; ++i) StatusItem(a, i, open);
    } else {
      StatusItem(a, index, open);
    }
  } else if (category == WTI_DEFCONTEXT || category == WTI_DEFSYSCTX) {
    const VirtualScreen screen = host_.Screen();
    const bool system = category == WTI_DEFSYSCTX;
    // A reference, so the screen values written here stay in the stored defaults between calls.
    ContextFields& fields = system ? defaultSystem_ : defaultContext_;
    if (system) {
      fields.lcOutOrgX = fields.lcSysOrgX = screen.left;
      fields.lcOutOrgY = fields.lcSysOrgY = screen.top;
      fields.lcOutExtX = fields.lcSysExtX = screen.width;
      fields.lcOutExtY = fields.lcSysExtY = screen.height;
    } else {
      fields.lcSysExtX = screen.width;
      fields.lcSysExtY = screen.height;
      // The system origin is set only on wide calls; a narrow call answers with whatever the
      // record last held, zero until a wide call has run.
      if (wide) {
        fields.lcSysOrgX = screen.left;
        fields.lcSysOrgY = screen.top;
      }
    }
    const char* name = system ? kDefaultSystemName : kDefaultContextName;
    if (index == 0) {
      for (UINT i = CTX_NAME; i <= kContextIndexes; ++i) ContextItem(a, i, name, fields);
    } else {
      ContextItem(a, index, name, fields);
    }
  } else if (category == WTI_DEVICES) {
    if (index == 0) {
      WholeDevice(a, s);
    } else {
      DeviceItem(a, index, s);
    }
  } else if (category >= WTI_CURSORS && category < WTI_CURSORS + kCursors) {
    const UINT cursor = category - WTI_CURSORS;
    if (index == 0) {
      WholeCursor(a, cursor);
    } else {
      CursorItem(a, cursor, index);
    }
  } else if (category == WTI_EXTENSIONS) {
    if (index == EXT_NAME) a.Text(kExtensionName);
    if (index == EXT_TAG) a.U32(0);
    if (index == EXT_MASK) a.U32(1);
  } else if ((category == WTI_DDCTXS || category == WTI_DSCTXS) && index == CTX_NAME) {
    // Only the name answers, as an empty zero-padded field; any other index writes nothing.
    a.Name("");
  }
  // The number of bytes written: 0 for an unknown category or index.
  return a.size();
}

}  // namespace movrel
