// Fuzzes the bar's state with chunks of yt-dlp-like output: pieces of its real lines in any
// order, cut anywhere. Whatever comes, the position stays within 0..99 and never goes back.
#include "workflow/bar_state.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::u16string_view pieces[] = {
        u"[download]",  u" Destination: ", u"  45.3% of ~ 10MiB", u"100%", u"   N/A%",  u" (frag 3/120)",
        u"[info] x: Downloading 1 format(s): ", u"137+140", u", 22", u"+",         u"[Merger] x",
        u"[ExtractAudio]", u"[Fixup", u"\r",                u"\n",   u"9",        u"0",
        u".",           u"%",              u" ",                 u"x",    u"\u00e9",   u"\U0001F600",
    };
    tavirel::BarStateReader reader;
    std::u16string chunk;
    int last = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The high bit ends the chunk after this piece.
        chunk += pieces[(data[i] & 0x7F) % std::size(pieces)];
        if (!(data[i] & 0x80) && i + 1 < size) continue;
        reader.Feed(chunk);
        chunk.clear();
        const int position = reader.State().position;
        if (position < last || position > 99) std::abort();
        last = position;
    }
    return 0;
}
