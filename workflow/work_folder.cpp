#include "workflow/work_folder.hpp"

#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "workflow/output_names.hpp"

#include <windows.h>


namespace tavirel {
namespace {

using platform::W;

constexpr unsigned kNumberedNames = 1000;
// A tool that was just ended may hold its files a moment longer.
constexpr ULONGLONG kRemoveRetryMs = 3000;
constexpr DWORD kRemoveRetryPauseMs = 50;

}  // namespace

bool WorkFolder::Create(std::u16string_view target, const std::function<std::uint32_t()>& random) {
    return folder_.Create(platform::ExtractFilePath(target), kWorkFolderPrefix, true, random);
}

bool WorkFolder::Remove() noexcept {
    const ULONGLONG start = GetTickCount64();
    while (folder_.TryRemove() != 0 && !folder_.Path().empty() && GetTickCount64() - start < kRemoveRetryMs)
        Sleep(kRemoveRetryPauseMs);
    return folder_.Remove() == 0;
}

void SweepWorkFolders(std::u16string_view target) noexcept {
    try {
        (void)SweepStale(platform::ExtractFilePath(target), kWorkFolderPrefix);
    } catch (...) {
        // Out of memory for a path: the next download sweeps.
    }
}

DeliveryResult Deliver(std::u16string_view finished, std::u16string_view target, bool replace) {
    DeliveryResult result;
    const std::u16string from(finished), to(target);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(W(from), GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0))
        return result;
    // Same folder, same volume: a rename. The old file stays as it was until this moment.
    if (MoveFileExW(W(from), W(to), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        result.kind = Delivery::Moved;
        return result;
    }
    result.error = GetLastError();
    result.kind = Delivery::Lost;
    for (unsigned n = 1; n <= kNumberedNames; ++n) {
        std::u16string beside = NumberedName(target, n);
        // Never over anything: a taken name fails and the next one is tried.
        if (MoveFileExW(W(from), W(beside), 0)) {
            result.kind = Delivery::KeptBeside;
            result.keptAt = std::move(beside);
            return result;
        }
        result.keepError = GetLastError();
        if (result.keepError != ERROR_ALREADY_EXISTS && result.keepError != ERROR_FILE_EXISTS) break;
    }
    return result;
}

DownloadOutcome DownloadInto(std::u16string_view target, std::u16string_view extension,
                             const std::function<RunResult(std::u16string_view output)>& run) {
    DownloadOutcome outcome;
    // The save dialog asked before letting an existing name be chosen.
    const bool replace = platform::FileExists(target);
    // Before the new folder is made, so that a name left by an ended copy can come free.
    SweepWorkFolders(target);
    WorkFolder work;
    if (!work.Create(target)) {
        outcome.folderError = work.Error();
        return outcome;
    }
    const std::u16string output = work.Path() + WorkFileName(extension);
    outcome.run = run(output);
    if (outcome.run.end == RunEnd::Exited && outcome.run.exitCode == 0)
        outcome.delivery = Deliver(output, target, replace);
    // Gone before the user is told; on an exception the destructor removes it.
    (void)work.Remove();
    return outcome;
}

}  // namespace tavirel
