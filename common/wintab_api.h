/*
 * Declares WinTab's handle types, packed record layouts, constants and exported functions in one
 * header shared by the library, its clients and the service. Both context records are built from
 * one field list, so the ANSI and wide forms differ only in the width of their name. Static
 * assertions fix each record's size and key offsets at compile time. The constants are grouped by
 * use: WTInfo categories and indexes, context option and status bits, packet field bits, and
 * message numbers offset from a base.
 */
#pragma once
// The WinTab programming interface as our library exports it and our own
// clients call it: types, record layouts, information categories and
// indexes, context options, packet fields and message numbers, with the
// values of the published WinTab 1.4 interface. The service's shared section
// embeds the context records, so they live here beside it.

#include <windows.h>

#include <cstddef>
#include <cstdint>

// ---- types ----------------------------------------------------------------

struct HCTX__;
struct HMGR__;
struct HWTHOOK__;
// Each handle type is a pointer to its own incomplete struct, so the types are opaque and cannot
// convert into one another: passing a manager where a context is due fails to compile.
typedef HCTX__* HCTX;
typedef HMGR__* HMGR;
typedef HWTHOOK__* HWTHOOK;
// A bit mask built from the PK_ values below.
typedef DWORD WTPKT;
typedef DWORD FIX32;  // 16.16 fixed point
// The callback that WTMgrContextEnum calls, handed the LPARAM given to that function.
typedef BOOL(WINAPI* WTENUMPROC)(HCTX, LPARAM);

// One in 16.16: the whole part sits in the high word, so 2.5 would be 0x00028000.
constexpr FIX32 kFix32One = 0x00010000;

#pragma pack(push, 1)

// Packed, with four 4-byte fields, an axis is 16 bytes, as asserted below.
struct AXIS {
  LONG axMin;
  LONG axMax;
  UINT axUnits;
  FIX32 axResolution;
};

// The 33 fields that follow a context's name.
#define WINTAB_CONTEXT_FIELDS \
  UINT lcOptions;             \
  UINT lcStatus;              \
  UINT lcLocks;               \
  UINT lcMsgBase;             \
  UINT lcDevice;              \
  UINT lcPktRate;             \
  WTPKT lcPktData;            \
  WTPKT lcPktMode;            \
  WTPKT lcMoveMask;           \
  DWORD lcBtnDnMask;          \
  DWORD lcBtnUpMask;          \
  LONG lcInOrgX;              \
  LONG lcInOrgY;              \
  LONG lcInOrgZ;              \
  LONG lcInExtX;              \
  LONG lcInExtY;              \
  LONG lcInExtZ;              \
  LONG lcOutOrgX;             \
  LONG lcOutOrgY;             \
  LONG lcOutOrgZ;             \
  LONG lcOutExtX;             \
  LONG lcOutExtY;             \
  LONG lcOutExtZ;             \
  FIX32 lcSensX;              \
  FIX32 lcSensY;              \
  FIX32 lcSensZ;              \
  BOOL lcSysMode;             \
  int lcSysOrgX;              \
  int lcSysOrgY;              \
  int lcSysExtX;              \
  int lcSysExtY;              \
  FIX32 lcSysSensX;           \
  FIX32 lcSysSensY;

// The name takes 40 bytes in LOGCONTEXTA and 80 in LOGCONTEXTW, so each later field sits 40 bytes
// further on in the wide record.
constexpr size_t kContextNameChars = 40;

struct LOGCONTEXTA {
  char lcName[kContextNameChars];
  WINTAB_CONTEXT_FIELDS
};

struct LOGCONTEXTW {
  WCHAR lcName[kContextNameChars];
  WINTAB_CONTEXT_FIELDS
};

// The same fields without a name: what the library keeps as its default
// records and what both record kinds share after their names.
struct ContextFields {
  WINTAB_CONTEXT_FIELDS
};

#undef WINTAB_CONTEXT_FIELDS

#pragma pack(pop)

// Any change to a field's type, order or packing fails the build here rather than moving a field
// that the shared section or a client reads.
static_assert(sizeof(AXIS) == 16);
// 33 four-byte fields with no padding give 33 × 4 = 132; adding the name gives 132 + 40 = 172 and
// 132 + 80 = 212.
static_assert(sizeof(ContextFields) == 132);
static_assert(sizeof(LOGCONTEXTA) == 172);
static_assert(sizeof(LOGCONTEXTW) == 212);
static_assert(offsetof(LOGCONTEXTA, lcOptions) == 40);
static_assert(offsetof(LOGCONTEXTW, lcOptions) == 80);
static_assert(offsetof(LOGCONTEXTA, lcStatus) == 44);
// lcPktData is the seventh field after the name: 40 + 6 × 4 = 64.
static_assert(offsetof(LOGCONTEXTA, lcPktData) == 64);
static_assert(offsetof(LOGCONTEXTA, lcPktMode) == 68);
static_assert(offsetof(LOGCONTEXTA, lcInExtX) == 96);
static_assert(offsetof(LOGCONTEXTA, lcOutOrgX) == 108);
static_assert(offsetof(LOGCONTEXTA, lcOutExtX) == 120);
static_assert(offsetof(LOGCONTEXTA, lcOutExtY) == 124);
// lcSysSensY is the last field, so it ends the record: 168 + 4 = 172, and below, 208 + 4 = 212.
static_assert(offsetof(LOGCONTEXTA, lcSysSensY) == 168);
static_assert(offsetof(LOGCONTEXTW, lcStatus) == 84);
static_assert(offsetof(LOGCONTEXTW, lcSysSensY) == 208);

// ---- information categories and indexes -----------------------------------

enum : UINT {
  // In WinTab, the device, cursor, extension and context categories take an item number added to
  // their base. For example, WTI_CURSORS + 1 is the second cursor, which is why these bases lie
  // 100 apart.
  WTI_INTERFACE = 1,
  WTI_STATUS = 2,
  WTI_DEFCONTEXT = 3,
  WTI_DEFSYSCTX = 4,
  WTI_DEVICES = 100,
  WTI_CURSORS = 200,
  WTI_EXTENSIONS = 300,
  WTI_DDCTXS = 400,
  WTI_DSCTXS = 500,
};

// Indexes start at 1 here, as in every category; in WinTab, index 0 asks WTInfo for the whole
// category.
enum : UINT {
  IFC_WINTABID = 1,
  IFC_SPECVERSION = 2,
  IFC_IMPLVERSION = 3,
  IFC_NDEVICES = 4,
  IFC_NCURSORS = 5,
  IFC_NCONTEXTS = 6,
  IFC_CTXOPTIONS = 7,
  IFC_CTXSAVESIZE = 8,
  IFC_NEXTENSIONS = 9,
  IFC_NMANAGERS = 10,
};

// Indexes into WTI_STATUS.
enum : UINT {
  STA_CONTEXTS = 1,
  STA_SYSCTXS = 2,
  STA_PKTRATE = 3,
  STA_PKTDATA = 4,
  STA_MANAGERS = 5,
  STA_SYSTEM = 6,
  STA_BUTTONUSE = 7,
  STA_SYSBTNUSE = 8,
};

// Index n of a context category is field n of the record, the name first.
enum : UINT {
  CTX_NAME = 1,
  CTX_OPTIONS = 2,
  CTX_STATUS = 3,
  CTX_LOCKS = 4,
  CTX_MSGBASE = 5,
  CTX_DEVICE = 6,
  CTX_PKTRATE = 7,
  CTX_PKTDATA = 8,
  CTX_PKTMODE = 9,
  CTX_MOVEMASK = 10,
  CTX_BTNDNMASK = 11,
  CTX_BTNUPMASK = 12,
  CTX_INORGX = 13,
  // Only the first of each X, Y, Z triple is named. Since 13 is lcInOrgX, 14 and 15 reach lcInOrgY
  // and lcInOrgZ, and lcInExtX follows at 16.
  CTX_INEXTX = 16,
  CTX_OUTORGX = 19,
  CTX_OUTEXTX = 22,
  CTX_SENSX = 25,
  CTX_SYSMODE = 28,
  CTX_SYSORGX = 29,
  CTX_SYSORGY = 30,
  CTX_SYSEXTX = 31,
  CTX_SYSEXTY = 32,
  CTX_SYSSENSX = 33,
  // 34 counts the name plus all 33 fields, so it is the last index of a context category.
  CTX_SYSSENSY = 34,
};

// Indexes into a WTI_DEVICES category.
enum : UINT {
  DVC_NAME = 1,
  DVC_HARDWARE = 2,
  DVC_NCSRTYPES = 3,
  DVC_FIRSTCSR = 4,
  DVC_PKTRATE = 5,
  DVC_PKTDATA = 6,
  DVC_PKTMODE = 7,
  DVC_CSRDATA = 8,
  DVC_XMARGIN = 9,
  DVC_YMARGIN = 10,
  DVC_ZMARGIN = 11,
  DVC_X = 12,
  DVC_Y = 13,
  DVC_Z = 14,
  DVC_NPRESSURE = 15,
  DVC_TPRESSURE = 16,
  DVC_ORIENTATION = 17,
  DVC_ROTATION = 18,
  DVC_PNPID = 19,
};

// Indexes into a WTI_CURSORS category.
enum : UINT {
  CSR_NAME = 1,
  CSR_ACTIVE = 2,
  CSR_PKTDATA = 3,
  CSR_BUTTONS = 4,
  CSR_BUTTONBITS = 5,
  CSR_BTNNAMES = 6,
  CSR_BUTTONMAP = 7,
  CSR_SYSBTNMAP = 8,
  CSR_NPBUTTON = 9,
  CSR_NPBTNMARKS = 10,
  CSR_NPRESPONSE = 11,
  CSR_TPBUTTON = 12,
  CSR_TPBTNMARKS = 13,
  CSR_TPRESPONSE = 14,
  CSR_PHYSID = 15,
  CSR_MODE = 16,
  CSR_MINPKTDATA = 17,
  CSR_MINBUTTONS = 18,
  CSR_CAPABILITIES = 19,
  CSR_TYPE = 20,
};

enum : UINT {
  EXT_NAME = 1,
  EXT_TAG = 2,
  EXT_MASK = 3,
};

// ---- context options and status --------------------------------------------

enum : UINT {
  // Bits of lcOptions, ORed together; CXO_SYSTEM | CXO_MESSAGES is 0x0005.
  CXO_SYSTEM = 0x0001,
  CXO_PEN = 0x0002,
  CXO_MESSAGES = 0x0004,
  CXO_CSRMESSAGES = 0x0008,
  CXO_MGNINSIDE = 0x4000,
  CXO_MARGIN = 0x8000,
};

// Bits of lcStatus.
enum : UINT {
  CXS_DISABLED = 0x0001,
  CXS_OBSCURED = 0x0002,
  CXS_ONTOP = 0x0004,
};

// ---- packet fields and packet status ---------------------------------------

enum : WTPKT {
  // Bits of a WTPKT mask such as lcPktData or lcMoveMask; PK_X | PK_Y | PK_BUTTONS is 0x0080 +
  // 0x0100 + 0x0040 = 0x01C0.
  PK_CONTEXT = 0x0001,
  PK_STATUS = 0x0002,
  PK_TIME = 0x0004,
  PK_CHANGED = 0x0008,
  PK_SERIAL_NUMBER = 0x0010,
  PK_CURSOR = 0x0020,
  PK_BUTTONS = 0x0040,
  PK_X = 0x0080,
  PK_Y = 0x0100,
  PK_Z = 0x0200,
  PK_NORMAL_PRESSURE = 0x0400,
  PK_TANGENT_PRESSURE = 0x0800,
  PK_ORIENTATION = 0x1000,
  PK_ROTATION = 0x2000,
};

// Bits of a packet's status field.
enum : UINT {
  TPS_PROXIMITY = 0x0001,
  TPS_QUEUE_ERR = 0x0002,
  TPS_MARGIN = 0x0004,
  TPS_GRAB = 0x0008,
  TPS_INVERT = 0x0010,
};

// Relative button changes: the button number in the low word.
enum : DWORD {
  // The change goes in the high word, so button 2 going down is MAKELONG(2, TBN_DOWN) =
  // 0x00020002.
  TBN_NONE = 0,
  TBN_UP = 1,
  TBN_DOWN = 2,
};

// Values of AXIS.axUnits.
enum : UINT {
  TU_NONE = 0,
  TU_INCHES = 1,
  TU_CENTIMETERS = 2,
  TU_CIRCLE = 3,
};

// Bits of the DVC_HARDWARE answer.
enum : UINT {
  HWC_INTEGRATED = 0x0001,
  HWC_TOUCH = 0x0002,
  HWC_HARDPROX = 0x0004,
  HWC_PHYSID_CURSORS = 0x0008,
};

// BYTE-sized because the button maps that WTMgrCsrButtonMap takes are LPBYTE arrays.
enum : BYTE {
  SBN_NONE = 0,
  SBN_LCLICK = 1,
  SBN_LDBLCLICK = 2,
  SBN_LDRAG = 3,
  SBN_RCLICK = 4,
};

#pragma pack(push, 1)
// Three packed ints make 12 bytes, as asserted below.
struct ORIENTATION {
  int orAzimuth;
  int orAltitude;
  int orTwist;
};
#pragma pack(pop)
static_assert(sizeof(ORIENTATION) == 12);

// ---- messages ---------------------------------------------------------------

enum : UINT {
  // Each message is the base plus a fixed offset; with the default base, WT_PACKET is 0x7FF0 and
  // WT_CSRCHANGE is 0x7FF7.
  WT_DEFBASE = 0x7FF0,
  WT_PACKET = WT_DEFBASE + 0,
  WT_CTXOPEN = WT_DEFBASE + 1,
  WT_CTXCLOSE = WT_DEFBASE + 2,
  WT_CTXUPDATE = WT_DEFBASE + 3,
  WT_CTXOVERLAP = WT_DEFBASE + 4,
  WT_PROXIMITY = WT_DEFBASE + 5,
  WT_INFOCHANGE = WT_DEFBASE + 6,
  WT_CSRCHANGE = WT_DEFBASE + 7,
};

// ---- functions ----------------------------------------------------------------

extern "C" {
// Each A and W pair differs only in the width of the strings and context records it passes.
UINT WINAPI WTInfoA(UINT category, UINT index, LPVOID output);
UINT WINAPI WTInfoW(UINT category, UINT index, LPVOID output);
HCTX WINAPI WTOpenA(HWND window, LOGCONTEXTA* context, BOOL enable);
HCTX WINAPI WTOpenW(HWND window, LOGCONTEXTW* context, BOOL enable);
BOOL WINAPI WTClose(HCTX context);
int WINAPI WTPacketsGet(HCTX context, int maxPackets, LPVOID packets);
BOOL WINAPI WTPacket(HCTX context, UINT serial, LPVOID packet);
BOOL WINAPI WTEnable(HCTX context, BOOL enable);
BOOL WINAPI WTOverlap(HCTX context, BOOL toTop);
BOOL WINAPI WTConfig(HCTX context, HWND window);
BOOL WINAPI WTGetA(HCTX context, LOGCONTEXTA* record);
BOOL WINAPI WTGetW(HCTX context, LOGCONTEXTW* record);
BOOL WINAPI WTSetA(HCTX context, LOGCONTEXTA* record);
BOOL WINAPI WTSetW(HCTX context, LOGCONTEXTW* record);
BOOL WINAPI WTExtGet(HCTX context, UINT extension, LPVOID data);
BOOL WINAPI WTExtSet(HCTX context, UINT extension, LPVOID data);
BOOL WINAPI WTSave(HCTX context, LPVOID saveInfo);
HCTX WINAPI WTRestore(HWND window, LPVOID saveInfo, BOOL enable);
int WINAPI WTPacketsPeek(HCTX context, int maxPackets, LPVOID packets);
int WINAPI WTDataGet(HCTX context, UINT first, UINT last, int maxPackets, LPVOID packets,
                     LPINT count);
int WINAPI WTDataPeek(HCTX context, UINT first, UINT last, int maxPackets, LPVOID packets,
                      LPINT count);
DWORD WINAPI WTQueuePackets(HCTX context);
BOOL WINAPI WTQueuePacketsEx(HCTX context, UINT* oldest, UINT* newest);
int WINAPI WTQueueSizeGet(HCTX context);
BOOL WINAPI WTQueueSizeSet(HCTX context, int size);

// The manager functions act through an HMGR obtained from WTMgrOpen and released by WTMgrClose.
HMGR WINAPI WTMgrOpen(HWND window, UINT messageBase);
BOOL WINAPI WTMgrClose(HMGR manager);
BOOL WINAPI WTMgrContextEnum(HMGR manager, WTENUMPROC callback, LPARAM parameter);
HWND WINAPI WTMgrContextOwner(HMGR manager, HCTX context);
HCTX WINAPI WTMgrDefContext(HMGR manager, BOOL system);
UINT WINAPI WTMgrDeviceConfig(HMGR manager, UINT device, HWND window);
BOOL WINAPI WTMgrExt(HMGR manager, UINT extension, LPVOID data);
BOOL WINAPI WTMgrCsrEnable(HMGR manager, UINT cursor, BOOL enable);
BOOL WINAPI WTMgrCsrButtonMap(HMGR manager, UINT cursor, LPBYTE logicalButtons,
                              LPBYTE systemButtons);
BOOL WINAPI WTMgrCsrPressureBtnMarks(HMGR manager, UINT cursor, DWORD normalMarks,
                                     DWORD tangentMarks);
BOOL WINAPI WTMgrCsrPressureResponse(HMGR manager, UINT cursor, UINT* normalResponse,
                                     UINT* tangentResponse);
BOOL WINAPI WTMgrCsrExt(HMGR manager, UINT cursor, UINT extension, LPVOID data);
BOOL WINAPI WTMgrCsrPressureBtnMarksEx(HMGR manager, UINT cursor, UINT* normalMarks,
                                       UINT* tangentMarks);
BOOL WINAPI WTMgrConfigReplaceExA(HMGR manager, BOOL install, LPSTR module, LPSTR procedure);
// The W form widens only the module path; the procedure name stays LPSTR in both forms.
BOOL WINAPI WTMgrConfigReplaceExW(HMGR manager, BOOL install, LPWSTR module, LPSTR procedure);
HWTHOOK WINAPI WTMgrPacketHookExA(HMGR manager, int type, LPSTR module, LPSTR procedure);
HWTHOOK WINAPI WTMgrPacketHookExW(HMGR manager, int type, LPWSTR module, LPSTR procedure);
BOOL WINAPI WTMgrPacketUnhook(HWTHOOK hook);
LRESULT WINAPI WTMgrPacketHookNext(HWTHOOK hook, int code, WPARAM wParam, LPARAM lParam);
HCTX WINAPI WTMgrDefContextEx(HMGR manager, UINT device, BOOL system);
}
