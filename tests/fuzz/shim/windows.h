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

static_assert(sizeof(wchar_t) == 2, "the fuzz tree is built with -fshort-wchar");

extern "C" {
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int bytes, wchar_t* out, int units);
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* text, int units, char* out, int bytes,
                        const char* defaultChar, BOOL* usedDefault);
int CompareStringOrdinal(const wchar_t* a, int aUnits, const wchar_t* b, int bUnits, BOOL ignoreCase);
}
