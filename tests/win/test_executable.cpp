// The shipped Tavirel.exe, read as a file: a 64-bit GUI program that needs no DLL of its own.
// Users copy one file; a MinGW runtime DLL (libstdc++, libgcc, libwinpthread) left dynamic
// would make it fail to start on their machines, though it runs here.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::wstring ExeFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::vector<char> ReadAll(const std::wstring& path) {
    std::vector<char> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &n, nullptr) && n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    CloseHandle(file);
    return bytes;
}

// Just enough of the PE format to list the DLLs a program names, bounds-checked throughout.
class PeFile {
public:
    explicit PeFile(std::vector<char> bytes) : bytes_(std::move(bytes)) {
        const auto dos = At<IMAGE_DOS_HEADER>(0);
        if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
        const auto nt = At<IMAGE_NT_HEADERS64>(static_cast<std::size_t>(dos->e_lfanew));
        if (!nt || nt->Signature != IMAGE_NT_SIGNATURE) return;
        nt_ = *nt;
        const std::size_t sections = static_cast<std::size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                     nt->FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const auto s = At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
            if (!s) return;
            sections_.push_back(*s);
        }
        valid_ = true;
    }

    [[nodiscard]] bool Valid() const { return valid_; }
    [[nodiscard]] const IMAGE_NT_HEADERS64& Headers() const { return nt_; }
    [[nodiscard]] const std::vector<IMAGE_SECTION_HEADER>& Sections() const { return sections_; }

    // DLL names of the import directory and of the delay-load directory.
    [[nodiscard]] std::optional<std::vector<std::string>> ImportedDlls() const {
        std::vector<std::string> names;
        if (!Collect<IMAGE_IMPORT_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_IMPORT, names,
                                              [](const IMAGE_IMPORT_DESCRIPTOR& d) { return d.Name; }))
            return std::nullopt;
        if (!Collect<IMAGE_DELAYLOAD_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, names,
                                                 [](const IMAGE_DELAYLOAD_DESCRIPTOR& d) { return d.DllNameRVA; }))
            return std::nullopt;
        return names;
    }

private:
    template <typename T>
    std::optional<T> At(std::size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return std::nullopt;
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    std::optional<std::size_t> FileOffset(DWORD rva) const {
        for (const auto& s : sections_) {
            const DWORD size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size)
                return static_cast<std::size_t>(s.PointerToRawData) + (rva - s.VirtualAddress);
        }
        return std::nullopt;
    }

    std::optional<std::string> StringAt(DWORD rva) const {
        const auto offset = FileOffset(rva);
        if (!offset || *offset >= bytes_.size()) return std::nullopt;
        const char* start = bytes_.data() + *offset;
        const char* end = static_cast<const char*>(std::memchr(start, '\0', bytes_.size() - *offset));
        if (!end) return std::nullopt;
        return std::string(start, end);
    }

    // Descriptors end with an all-zero one; a directory that is absent is empty, not an error.
    template <typename Descriptor, typename NameOf>
    bool Collect(int entry, std::vector<std::string>& names, NameOf nameOf) const {
        const auto& dir = nt_.OptionalHeader.DataDirectory[entry];
        if (nt_.OptionalHeader.NumberOfRvaAndSizes <= static_cast<DWORD>(entry) || dir.VirtualAddress == 0) return true;
        const auto start = FileOffset(dir.VirtualAddress);
        if (!start) return false;
        for (std::size_t i = 0;; ++i) {
            const auto d = At<Descriptor>(*start + i * sizeof(Descriptor));
            if (!d) return false;
            static const Descriptor zero{};
            if (std::memcmp(&*d, &zero, sizeof(Descriptor)) == 0) return true;
            const auto name = StringAt(nameOf(*d));
            if (!name) return false;
            names.push_back(*name);
        }
    }

    std::vector<char> bytes_;
    IMAGE_NT_HEADERS64 nt_{};
    std::vector<IMAGE_SECTION_HEADER> sections_;
    bool valid_ = false;
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

class Executable : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_ = ReadAll(ExeFolder() + L"Tavirel.exe");
        ASSERT_FALSE(bytes_.empty()) << "no Tavirel.exe beside the test";
    }
    std::vector<char> bytes_;
};

}  // namespace

TEST_F(Executable, IsA64BitWindowsGuiProgram) {
    const PeFile pe(bytes_);
    ASSERT_TRUE(pe.Valid());
    EXPECT_EQ(pe.Headers().FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(pe.Headers().OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(pe.Headers().OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// Wine maps an image's sections from the file only where they start on a page in it too; other
// images it copies whole into the program's private memory.
TEST_F(Executable, SectionsStartOnPagesInTheFile) {
    const PeFile pe(bytes_);
    ASSERT_TRUE(pe.Valid());
    EXPECT_EQ(pe.Headers().OptionalHeader.FileAlignment, 4096u);
    ASSERT_FALSE(pe.Sections().empty());
    for (const auto& s : pe.Sections()) {
        const std::string name(reinterpret_cast<const char*>(s.Name), strnlen(reinterpret_cast<const char*>(s.Name), 8));
        EXPECT_EQ(s.PointerToRawData % 4096, 0u) << name;
        EXPECT_EQ(s.VirtualAddress % 4096, 0u) << name;
    }
}

// The loader takes a known DLL from the system folder only; any other DLL the program imports
// is looked for beside the program first, where a file of that name (in a Downloads folder,
// say) would be loaded instead. The list is the KnownDLLs key of Windows 10 and 11
// (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs), plus ntdll, which is
// always the system's. comctl32 is the one exception: the manifest's side-by-side dependency
// on Common Controls 6 (checked with the resources) makes the loader take it from the system's
// assembly store.
TEST_F(Executable, ImportsOnlyKnownDlls) {
    static const char* const known[] = {
        "advapi32.dll", "clbcatq.dll",  "combase.dll", "comdlg32.dll", "coml2.dll",    "difxapi.dll",
        "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",   "kernel32.dll", "msctf.dll",
        "msvcrt.dll",   "normaliz.dll", "nsi.dll",     "ole32.dll",    "oleaut32.dll", "psapi.dll",
        "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",  "shell32.dll",  "shlwapi.dll",
        "user32.dll",   "wldap32.dll",  "ws2_32.dll",  "ntdll.dll",
        "comctl32.dll",  // side by side, see above
    };
    const PeFile pe(bytes_);
    ASSERT_TRUE(pe.Valid());
    const auto dlls = pe.ImportedDlls();
    ASSERT_TRUE(dlls) << "the import directory could not be read";
    ASSERT_FALSE(dlls->empty());
    for (const auto& dll : *dlls) {
        const std::string name = Lower(dll);
        // The MinGW runtime must be linked in, never imported.
        for (const char* runtime : {"libstdc++", "libgcc", "libwinpthread", "libssp", "libatomic"})
            EXPECT_EQ(name.find(runtime), std::string::npos) << dll << " is a MinGW runtime DLL";
        // API sets are resolved by the loader itself, never searched for as files.
        const bool apiSet = name.rfind("api-ms-win-", 0) == 0;
        const bool isKnown = std::any_of(std::begin(known), std::end(known), [&](const char* k) { return name == k; });
        EXPECT_TRUE(apiSet || isKnown) << dll << " is not a known DLL: bind it at first use from the system folder";
    }
}

TEST_F(Executable, StaysUnderOneAndAHalfMegabytes) {
    EXPECT_LT(bytes_.size(), 1'572'864u) << "Tavirel.exe is " << bytes_.size() << " bytes";
    std::printf("[ size ] Tavirel.exe: %zu bytes\n", bytes_.size());
}
