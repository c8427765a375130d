#pragma once
// Output shapes the test tool writes and the tests and benchmarks expect back, generated the
// same way on both sides.
#include <cstdint>
#include <cstdio>
#include <string>

namespace tool_double {

// One of yt-dlp's progress updates: about 80 bytes ended by CR, and an LF after every
// `lineEvery`th (0: never, as in one file's download, where the updates overwrite one line).
inline std::string ProgressUpdate(std::uint64_t i, std::uint64_t lineEvery = 50) {
    char text[128];
    const unsigned tenths = static_cast<unsigned>(i % 1000);
    std::snprintf(text, sizeof text, "[download] %3u.%u%% of ~ 812.34MiB at  10.25MiB/s ETA 01:%02u (frag %03u/999)",
                  tenths / 10, tenths % 10, static_cast<unsigned>(i % 60), static_cast<unsigned>(i % 1000));
    std::string update(text);
    update.resize(79, ' ');
    update += '\r';
    if (lineEvery && (i + 1) % lineEvery == 0) update += '\n';
    return update;
}

// Line k of the numbered flood: 80 bytes, its number first, ended by LF.
inline std::string NumberedLine(std::uint64_t k) {
    char text[96];
    std::snprintf(text, sizeof text, "%010llu ", static_cast<unsigned long long>(k));
    std::string line(text);
    for (unsigned j = 0; line.size() < 79; ++j) line += static_cast<char>('a' + (k + j) % 26);
    line += '\n';
    return line;
}

}  // namespace tool_double
