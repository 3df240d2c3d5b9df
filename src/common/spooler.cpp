#include "common/spooler.hpp"

#include <atomic>

#include "common/os_error.hpp"

namespace tovenik {
namespace {

// The spooler library is loaded on the first spooler call, not at process start: loading it
// is costly (the print system's queue list is read and the default queue announced to every
// window), and most messages never touch a queue. It stays loaded for the process's life.
struct SpoolerLibrary {
    OsError load_error;
    decltype(&::EnumPrintersW) enum_printers = nullptr;
    decltype(&::OpenPrinterW) open_printer = nullptr;
    decltype(&::GetPrinterW) get_printer = nullptr;
    decltype(&::ClosePrinter) close_printer = nullptr;
    decltype(&::GetDefaultPrinterW) get_default_printer = nullptr;
    decltype(&::GetJobW) get_job = nullptr;
};

template <typename Function>
void resolve(HMODULE module, const char* name, Function& function) {
    // Through void (*)(), which converts to any function pointer type without a warning.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

const SpoolerLibrary& spooler_library() {
    static const SpoolerLibrary library = [] {
        SpoolerLibrary loaded;
        HMODULE module = ::LoadLibraryW(L"winspool.drv");
        if (module == nullptr) {
            loaded.load_error = OsError::last();
            return loaded;
        }
        resolve(module, "EnumPrintersW", loaded.enum_printers);
        resolve(module, "OpenPrinterW", loaded.open_printer);
        resolve(module, "GetPrinterW", loaded.get_printer);
        resolve(module, "ClosePrinter", loaded.close_printer);
        resolve(module, "GetDefaultPrinterW", loaded.get_default_printer);
        resolve(module, "GetJobW", loaded.get_job);
        return loaded;
    }();
    return library;
}

// Calls the spooler function, or fails as the call would if the library is missing.
template <typename Function, typename... Args>
BOOL call(Function function, Args... args) {
    if (function == nullptr) {
        const OsError error = spooler_library().load_error;
        ::SetLastError(error.code != ERROR_SUCCESS ? error.code : ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return function(args...);
}

class WindowsSpooler final : public Spooler {
public:
    BOOL enum_printers(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                       LPDWORD returned) override {
        return call(spooler_library().enum_printers, flags, name, level, buffer, size, needed, returned);
    }
    BOOL open_printer(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) override {
        return call(spooler_library().open_printer, name, printer, defaults);
    }
    BOOL get_printer(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
        return call(spooler_library().get_printer, printer, level, buffer, size, needed);
    }
    BOOL close_printer(HANDLE printer) override { return call(spooler_library().close_printer, printer); }
    BOOL get_default_printer(LPWSTR buffer, LPDWORD size) override {
        return call(spooler_library().get_default_printer, buffer, size);
    }
    BOOL get_job(HANDLE printer, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
        return call(spooler_library().get_job, printer, job_id, level, buffer, size, needed);
    }
};

WindowsSpooler windows_spooler;
std::atomic<Spooler*> replacement_spooler{nullptr};

}  // namespace

Spooler& active_spooler() {
    Spooler* replacement = replacement_spooler.load(std::memory_order_acquire);
    return replacement != nullptr ? *replacement : windows_spooler;
}

void install_spooler(Spooler* replacement) { replacement_spooler.store(replacement, std::memory_order_release); }

PrinterHandle open_printer(const wchar_t* name_nul) {
    HANDLE handle = nullptr;
    // OpenPrinterW does not write through its name; the parameter is not const only by age.
    if (!active_spooler().open_printer(const_cast<LPWSTR>(name_nul), &handle, nullptr)) return PrinterHandle();
    return PrinterHandle(handle);
}

}  // namespace tovenik
