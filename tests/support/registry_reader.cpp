#include "tests/support/registry_reader.hpp"

#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

#include <windows.h>

#include <utility>

namespace tavirel::test {
namespace {

using platform::U16;
using platform::W;

using platform::FileHandle;

std::u16string FromOem(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return U16(out);
}

std::u16string Quote(std::u16string_view s) {
    std::u16string q(u"\"");
    q += s;
    q += u"\"";
    return q;
}

// One value line of "reg query": four spaces, name, four spaces, type, four spaces, data.
std::optional<RegToolValue> ParseValueLine(std::u16string_view line) {
    constexpr std::u16string_view sep = u"    ";
    if (line.substr(0, sep.size()) != sep) return std::nullopt;
    line.remove_prefix(sep.size());
    const auto typeAt = line.find(u"    REG_");
    if (typeAt == std::u16string_view::npos) return std::nullopt;
    RegToolValue v;
    v.name = std::u16string(line.substr(0, typeAt));
    line.remove_prefix(typeAt + sep.size());
    const auto dataAt = line.find(sep);
    v.type = std::u16string(line.substr(0, dataAt));
    if (dataAt != std::u16string_view::npos) v.data = std::u16string(line.substr(dataAt + sep.size()));
    return v;
}

}  // namespace

std::u16string RegToolPath() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return U16(std::wstring_view(dir, n)) + u"\\reg.exe";
}

std::optional<std::vector<RegToolValue>> RegQueryKey(std::u16string_view key) {
    const auto run = RunCaptured(Quote(RegToolPath()) + u" query " + Quote(key));
    if (!run || run->exitCode != 0) return std::nullopt;
    const std::u16string text = FromOem(run->output);
    std::vector<RegToolValue> values;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        if (auto v = ParseValueLine(line)) values.push_back(std::move(*v));
        start = end + 1;
    }
    return values;
}

std::optional<RegToolValue> RegQueryValue(std::u16string_view key, std::u16string_view name) {
    const auto values = RegQueryKey(key);
    if (!values) return std::nullopt;
    for (const auto& v : *values)
        if (v.name == name) return v;
    return std::nullopt;
}

std::optional<std::u16string> RegExportKey(std::u16string_view key) {
    wchar_t dir[MAX_PATH], file[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"reg", 0, file)) return std::nullopt;
    const std::u16string path = U16(file);
    const auto run = RunCaptured(Quote(RegToolPath()) + u" export " + Quote(key) + u" " + Quote(path) + u" /y");
    std::optional<std::u16string> text;
    if (run && run->exitCode == 0) {
        FileHandle f(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER size{};
        if (f && GetFileSizeEx(f.get(), &size)) {
            std::u16string content(static_cast<std::size_t>(size.QuadPart) / 2, u'\0');
            DWORD got = 0;
            if (ReadFile(f.get(), content.data(), static_cast<DWORD>(content.size() * 2), &got, nullptr)) {
                content.resize(got / 2);
                if (!content.empty() && content.front() == u'\xFEFF') content.erase(0, 1);
                text = std::move(content);
            }
        }
    }
    DeleteFileW(W(path));
    return text;
}

std::u16string RegExportLine(std::u16string_view name, std::u16string_view data) {
    std::u16string line;
    auto quoted = [&line](std::u16string_view s) {
        line += u'"';
        for (char16_t c : s) {
            if (c == u'\\' || c == u'"') line += u'\\';
            line += c;
        }
        line += u'"';
    };
    quoted(name);
    line += u'=';
    quoted(data);
    return line;
}

}  // namespace tavirel::test
