// Fuzzes the console-like log: any output, cut into reads at any places and flushed at any
// points, must leave the log as a line-and-cursor model renders the whole output.
#include "workflow/console_log.hpp"
#include "tests/unit/console_model.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Log : tavirel::RunSink {
    std::u16string text;
    void ReplaceLogTail(std::size_t from, std::u16string_view t) override {
        if (from > text.size()) std::abort();
        text.resize(from);
        text += t;
    }
    void SetProgress(int) override {}
    void SetBusy() override {}
};

std::u16string Model(std::u16string_view output) { return tavirel::test::ConsoleModel(output); }

}  // namespace

// Each input byte: low 3 bits pick a character, bit 3 ends a read after it, bit 4 flushes there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char16_t alphabet[8] = {u'a', u'b', u'\r', u'\n', u'\0', u' ', u'\u00e9', u'%'};
    std::u16string output;
    tavirel::ConsoleLog console;
    Log log;
    std::u16string read;
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t c = alphabet[data[i] & 7];
        output += c;
        read += c;
        if (data[i] & 8) {
            console.Write(read);
            read.clear();
        }
        if (data[i] & 16) console.Flush(log);
    }
    console.Write(read);
    console.Flush(log);
    if (log.text != Model(output) || console.Length() != log.text.size()) std::abort();
    return 0;
}
