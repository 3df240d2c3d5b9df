/*
 * Starts child processes whose standard handles are inheritable pipe ends or the null device,
 * letting the child inherit only those handles. make_child_pipe and open_null_device_for_child
 * make the handles for the child's side, with the pipe's other end kept from inheritance.
 * start_child_process puts the handles into STARTUPINFOEXW and lists them in an InheritedHandles
 * attribute list. It passes that list with EXTENDED_STARTUPINFO_PRESENT, so the child gets those
 * handles and no other inheritable handle of this process.
 */
#include "common/child_process.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace tovenik {

namespace {

// Inheritable, as the handle list requires of every handle in it; only a child whose list
// names it ever gets it.
SECURITY_ATTRIBUTES inheritable() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A process-creation attribute list that names the only handles a child inherits. The list
// points into `handles_`, so it stays where it was built.
class InheritedHandles {
public:
    explicit InheritedHandles(const StandardHandles& standard) {
        for (HANDLE handle : {standard.input, standard.output, standard.error}) {
            // The same handle twice makes process creation fail with an invalid parameter.
            if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
            // Only the first count_ slots are filled; a handle already among them is skipped, so
            // three identical handles give a list of one.
            if (std::find(handles_.begin(), handles_.begin() + count_, handle) != handles_.begin() + count_) continue;
            handles_[count_++] = handle;
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (list_) ::DeleteProcThreadAttributeList(list_);
    }

    bool empty() const { return count_ == 0; }

    // The attribute list for STARTUPINFOEXW; nullptr with the system's error on failure.
    LPPROC_THREAD_ATTRIBUTE_LIST build() {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);  // fails, reporting the size
        // The storage lives in the object because the list must stay valid until CreateProcessW
        // has used it and the destructor has deleted it.
        storage_ = std::make_unique<std::byte[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return nullptr;
        // Set only after a successful initialisation, so the destructor deletes only a list that
        // was initialised.
        list_ = list;
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         count_ * sizeof(HANDLE), nullptr, nullptr)) {
            return nullptr;
        }
        return list_;
    }

private:
    std::array<HANDLE, 3> handles_{};
    std::size_t count_ = 0;
    std::unique_ptr<std::byte[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::expected<ChildPipe, OsError> make_child_pipe(PipeDirection direction) {
    SECURITY_ATTRIBUTES attributes = inheritable();
    FileHandle read_end, write_end;
    if (!::CreatePipe(read_end.put(), write_end.put(), &attributes, 0)) return std::unexpected(OsError::last());
    ChildPipe pipe;
    if (direction == PipeDirection::to_child) {
        pipe.ours = std::move(write_end);
        pipe.child = std::move(read_end);
    } else {
        pipe.ours = std::move(read_end);
        pipe.child = std::move(write_end);
    }
    // Only the child's end stays inheritable, so our end never reaches this or any other child.
    if (!::SetHandleInformation(pipe.ours.get(), HANDLE_FLAG_INHERIT, 0)) return std::unexpected(OsError::last());
    return pipe;
}

std::expected<FileHandle, OsError> open_null_device_for_child(DWORD access) {
    SECURITY_ATTRIBUTES attributes = inheritable();
    FileHandle device(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING,
                                    0, nullptr));
    if (!device) return std::unexpected(OsError::last());
    return device;
}

std::expected<ProcessInformation, OsError> start_child_process(const std::filesystem::path& executable,
                                                               std::wstring_view arguments,
                                                               const StandardHandles& handles,
                                                               DWORD creation_flags) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.output;
    startup.StartupInfo.hStdError = handles.error;

    InheritedHandles inherited(handles);
    // With no valid handle there is no list, and CreateProcessW is told to inherit nothing.
    if (!inherited.empty()) {
        startup.lpAttributeList = inherited.build();
        if (startup.lpAttributeList == nullptr) return std::unexpected(OsError::last());
        creation_flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    // The executable is quoted so that a path with spaces stays one argument: C:\Tools Dir\x.exe
    // with arguments --a gives "C:\Tools Dir\x.exe" --a.
    std::wstring command_line = L"\"" + executable.wstring() + L"\"";
    if (!arguments.empty()) command_line.append(L" ").append(arguments);
    ProcessInformation process;
    // CreateProcessW may write into the command line buffer, which is why it is a mutable
    // std::wstring rather than a view.
    if (!::CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, !inherited.empty(),
                          creation_flags, nullptr, nullptr, &startup.StartupInfo, process.put())) {
        return std::unexpected(OsError::last());
    }
    return process;
}

}  // namespace tovenik
