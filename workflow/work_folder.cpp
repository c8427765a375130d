#include "workflow/work_folder.hpp"

#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "workflow/output_names.hpp"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <vector>

namespace tavirel {
namespace {

using platform::W;

constexpr int kCreateAttempts = 100;
constexpr unsigned kNumberedNames = 1000;
// A tool that was just ended may hold its files a moment longer.
constexpr ULONGLONG kRemoveRetryMs = 3000;
constexpr DWORD kRemoveRetryPauseMs = 50;
constexpr DWORD kDeliveryRetryPauseMs = 100;

// Another program's handle on either file: worth another try in a moment.
bool HeldByAnother(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Deletes everything inside folder (which ends in a backslash), except the entry named keep.
// Links and junctions are removed as entries; what they point to is never entered.
bool RemoveInside(const std::wstring& folder, const std::wstring& keep = {}) {
    WIN32_FIND_DATAW data;
    const platform::FindHandle find(
        FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) return false;
    bool all = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L".." || (!keep.empty() && name == keep)) continue;
        const std::wstring path = folder + name;
        const DWORD attributes = data.dwFileAttributes;
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!link && (attributes & FILE_ATTRIBUTE_READONLY))
            (void)SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!link) all = RemoveInside(path + L"\\") && all;
            all = RemoveDirectoryW(path.c_str()) && all;
        } else {
            all = DeleteFileW(path.c_str()) && all;
        }
    } while (FindNextFileW(find.get(), &data));
    return all;
}

// One try at removing the folder (no trailing backslash); true when it is gone.
bool RemoveOnce(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // Something other than the folder we made stands there now: it is not ours to remove.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) (void)RemoveInside(folder + L"\\");
    return RemoveDirectoryW(folder.c_str()) != 0;
}

// The work folders made and not yet removed, for RemoveLiveWorkFolders.
std::mutex liveMutex;
std::vector<WorkFolder*> live;

void Forget(WorkFolder* folder) noexcept {
    const std::lock_guard lock(liveMutex);
    live.erase(std::remove(live.begin(), live.end(), folder), live.end());
}

}  // namespace

void RemoveLiveWorkFolders() noexcept {
    std::vector<WorkFolder*> folders;
    try {
        const std::lock_guard lock(liveMutex);
        folders = live;
    } catch (...) {
        return;  // out of memory: they stay for the next sweep
    }
    for (WorkFolder* folder : folders) (void)folder->Remove();
}

bool WorkFolder::Create(std::u16string_view target, const std::function<std::uint32_t()>& random) {
    (void)Remove();
    error_ = 0;
    const std::u16string parent = platform::ExtractFilePath(target);
    std::random_device device;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const std::u16string path = parent + WorkFolderName(random ? random() : device());
        if (CreateDirectoryW(W(path), nullptr)) {
            path_ = path + u'\\';
            try {
                const std::lock_guard lock(liveMutex);
                live.push_back(this);
            } catch (...) {
                // Out of memory: only the end of the session would miss it.
            }
            // Only out of sight: a folder that cannot be hidden works the same.
            (void)SetFileAttributesW(W(path), FILE_ATTRIBUTE_HIDDEN);
            return true;
        }
        error_ = GetLastError();
        if (error_ != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool WorkFolder::Remove() noexcept {
    if (path_.empty()) return true;
    bool gone = false;
    try {
        const std::wstring folder(W(std::u16string_view(path_).substr(0, path_.size() - 1)));
        const ULONGLONG start = GetTickCount64();
        while (!(gone = RemoveOnce(folder)) && GetTickCount64() - start < kRemoveRetryMs) Sleep(kRemoveRetryPauseMs);
    } catch (...) {
        // Out of memory for a path: the folder stays, hidden.
    }
    path_.clear();
    Forget(this);
    return gone;
}

std::u16string WorkFolder::Keep(std::u16string_view keep) noexcept {
    if (path_.empty()) return {};
    std::u16string kept;
    try {
        const std::u16string folder = path_.substr(0, path_.size() - 1);
        (void)RemoveInside(std::wstring(W(path_)), std::wstring(W(keep)));
        (void)SetFileAttributesW(W(folder), FILE_ATTRIBUTE_NORMAL);
        const std::size_t nameStart = folder.rfind(u'\\') + 1;
        std::u16string renamed = folder.substr(0, nameStart) + KeptFolderName(std::u16string_view(folder).substr(nameStart));
        // Never over anything; a refusal leaves it where the message then says it is.
        if (!MoveFileExW(W(folder), W(renamed), 0)) renamed = folder;
        kept = renamed + u'\\';
        kept += keep;
    } catch (...) {
        // Out of memory for a path: the folder stays as it is, with the file.
    }
    path_.clear();
    return kept;
}

DeliveryResult Deliver(std::u16string_view finished, std::u16string_view target, bool replace,
                       const Pause& pause) {
    DeliveryResult result;
    const std::u16string from(finished), to(target);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(W(from), GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0))
        return result;
    // Same folder, same volume: a rename. The old file stays as it was until this moment.
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (MoveFileExW(W(from), W(to), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
            result.kind = Delivery::Moved;
            return result;
        }
        result.error = GetLastError();
        if (!HeldByAnother(result.error) || GetTickCount64() - start >= kDeliveryRetryMs) break;
        if (!pause) Sleep(kDeliveryRetryPauseMs);
        else if (!pause(kDeliveryRetryPauseMs)) break;
    }
    for (unsigned n = 1; n <= kNumberedNames; ++n) {
        std::u16string beside = NumberedName(target, n);
        // Never over anything: a taken name fails and the next one is tried.
        if (MoveFileExW(W(from), W(beside), 0)) {
            result.kind = Delivery::KeptBeside;
            result.keptAt = std::move(beside);
            return result;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
    }
    result.kind = Delivery::KeptInFolder;
    result.keptAt = from;
    return result;
}

DownloadOutcome DownloadInto(std::u16string_view target, std::u16string_view extension,
                             const std::function<RunResult(std::u16string_view output)>& run, const Pause& pause) {
    DownloadOutcome outcome;
    // The save dialog asked before letting an existing name be chosen.
    const bool replace = platform::FileExists(target);
    WorkFolder work;
    if (!work.Create(target)) {
        outcome.folderError = work.Error();
        return outcome;
    }
    const std::u16string output = work.Path() + WorkFileName(extension);
    outcome.run = run(output);
    if (outcome.run.end == RunEnd::Exited && outcome.run.exitCode == 0) {
        outcome.delivery = Deliver(output, target, replace, pause);
        // A finished download is never deleted: the folder is kept for it.
        if (outcome.delivery.kind == Delivery::KeptInFolder) outcome.delivery.keptAt = work.Keep(WorkFileName(extension));
    }
    // Gone before the user is told; on an exception the destructor removes it.
    (void)work.Remove();
    return outcome;
}

}  // namespace tavirel
