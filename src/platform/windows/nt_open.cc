// Opens by a name relative to a directory handle, which Win32 has no call
// for: ntdll's NtCreateFile with a root directory. ntdll is in every
// process, so it is looked up rather than linked.
#include "platform/windows/nt_open.h"

#include <winternl.h>

#include <cwchar>

namespace horvane::win::windows {
namespace {

using CreateFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                  PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using ErrorFn = ULONG(NTAPI*)(NTSTATUS);

struct Ntdll {
  CreateFn create = nullptr;
  ErrorFn error = nullptr;
  Ntdll() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return;
    create = reinterpret_cast<CreateFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")));
    error = reinterpret_cast<ErrorFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  }
};

}  // namespace

::HANDLE OpenRelative(::HANDLE directory, const wchar_t* name, ACCESS_MASK access, ULONG share,
                      ULONG options) {
  static const Ntdll ntdll;
  if (!ntdll.create || !ntdll.error) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::size_t bytes = std::wcslen(name) * sizeof(wchar_t);
  if (bytes == 0 || bytes > 0xFFFE) {
    ::SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name);
  text.Length = text.MaximumLength = static_cast<USHORT>(bytes);
  // Case-insensitive, as CreateFileW opens; the name is the one listed.
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, directory, nullptr);
  IO_STATUS_BLOCK io;
  ::HANDLE h = nullptr;
  NTSTATUS status =
      ntdll.create(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &io, nullptr, 0, share,
                   FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) {
    ::SetLastError(ntdll.error(status));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace horvane::win::windows
