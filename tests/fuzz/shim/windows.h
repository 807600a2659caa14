#pragma once
// The few Windows types, constants and calls the parsers under fuzzing use,
// for their native Linux build. The tree is compiled with 16-bit wchar_t
// (-fshort-wchar), as on Windows; windows_shim.cpp gives the C library's
// wide-character functions the standard library's wide strings and the
// parsers call (length, copy, search, and numbers formatted) at that width.

#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;  // 32 bits on Windows, whatever the data model
typedef unsigned int UINT;
typedef int BOOL;
typedef wchar_t WCHAR;
typedef char CHAR;
typedef void* LPVOID;
typedef int* LPINT;
typedef BYTE* LPBYTE;
typedef char* LPSTR;
typedef wchar_t* LPWSTR;
typedef intptr_t INT_PTR;
typedef intptr_t LPARAM;
typedef uintptr_t WPARAM;
typedef intptr_t LRESULT;
typedef struct HWND__* HWND;

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0
#define MAKELONG(low, high) ((LONG)(((WORD)(low)) | ((DWORD)((WORD)(high))) << 16))
#define WM_USER 0x0400

#define DS_SETFONT 0x40L
#define BS_TYPEMASK 0x0000000FL
#define BS_OWNERDRAW 0x0000000BL

#define CP_UTF8 65001u
#define CSTR_EQUAL 2

// The virtual keys the key names stand for.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_SCROLL 0x91

static_assert(sizeof(wchar_t) == 2, "the fuzz tree is built with -fshort-wchar");

extern "C" {
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int bytes, wchar_t* out, int units);
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* text, int units, char* out, int bytes,
                        const char* defaultChar, BOOL* usedDefault);
int CompareStringOrdinal(const wchar_t* a, int aUnits, const wchar_t* b, int bUnits, BOOL ignoreCase);
DWORD CharUpperBuffW(wchar_t* text, DWORD units);
}
