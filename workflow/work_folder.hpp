#pragma once
// The window-free steps around one download's output. yt-dlp writes into a private, hidden
// folder made fresh inside the chosen file's folder (so the final move is a rename on the
// same volume); it never sees anything else of the user's folder. The finished file is then
// moved to the chosen path, and the folder is removed on every way out. Work folders left by a
// copy of the program that was ended (Task Manager, a crash, a power loss) are swept before the
// next download into the same folder.
#include "workflow/private_folder.hpp"
#include "workflow/tool_runner.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavirel {

class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() { (void)Remove(); }

    // Makes a new folder ".tavirel-XXXXXXXX" in the folder of target, hidden, with its lock (see
    // private_folder.hpp). A name taken by anything else is never reused: creation fails on an
    // existing name and takes the next random one. False with the system's error code in Error().
    [[nodiscard]] bool Create(std::u16string_view target,
                              const std::function<std::uint32_t()>& random = {});
    [[nodiscard]] unsigned long Error() const noexcept { return folder_.Error(); }
    // Ends in a backslash; empty when there is no folder.
    [[nodiscard]] const std::u16string& Path() const noexcept { return folder_.Path(); }

    // Removes what is inside the folder (links and junctions themselves, never what they lead
    // to), then the folder. Files still held by a tool that is ending are retried for a short
    // while. True when the folder is gone.
    [[nodiscard]] bool Remove() noexcept;

    // Keeps the folder and what is in it: renamed to newName beside it (not a work folder's
    // name, so no sweep takes it), shown, no longer removed. 0 or the system's error.
    [[nodiscard]] unsigned long Keep(std::u16string_view newName) noexcept { return folder_.Keep(newName); }

private:
    PrivateFolder folder_;
};

// Removes the work folders in target's folder that no running copy of the program holds.
void SweepWorkFolders(std::u16string_view target) noexcept;

enum class Delivery {
    Moved,       // the chosen path holds the download
    NoFile,      // nothing (or an empty file) to deliver
    KeptBeside,  // the chosen path could not be written; the download is under keptAt
    Lost,        // neither could be written
};

struct DeliveryResult {
    Delivery kind = Delivery::NoFile;
    unsigned long error = 0;      // why the chosen path could not be written
    unsigned long keepError = 0;  // why the next free name could not be written either
    std::u16string keptAt;
};

// Moves finished to target, replacing a file there only when replace is set. When target
// cannot be written, the file goes beside it under the next free name ("nome (1).mp4").
[[nodiscard]] DeliveryResult Deliver(std::u16string_view finished, std::u16string_view target, bool replace);

struct DownloadOutcome {
    unsigned long folderError = 0;  // not 0: no work folder could be made and the tool did not run
    RunResult run;
    DeliveryResult delivery;        // after a run that ended with 0
    [[nodiscard]] bool Finished() const noexcept { return delivery.kind == Delivery::Moved; }
};

// One download into target: a work folder beside it, run(output path inside it), the file
// delivered after an exit code 0, the folder removed on every way out (an exception too).
// Call it right after the save dialog: a file at target then is one the user agreed to replace.
[[nodiscard]] DownloadOutcome DownloadInto(std::u16string_view target, std::u16string_view extension,
                                           const std::function<RunResult(std::u16string_view output)>& run);

}  // namespace tavirel
