// The settings store and the registry class against the real registry of this test's own
// Wine prefix, checked afterwards with reg.exe as an independent reader.
#include "platform/exception.hpp"
#include "platform/registry.hpp"
#include "platform/text.hpp"
#include "settings/registrar.hpp"
#include "tests/support/registry_reader.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>
#include <winternl.h>

#include <optional>
#include <string>
#include <vector>

using namespace tavirel;
using namespace tavirel::test;
using platform::ERegistryException;
using platform::TRegistry;
using platform::RegistryKey;
using platform::W;

namespace {

// The key is spelled twice: this path is relative to HKEY_CURRENT_USER for the Win32 calls that
// prepare and delete it, the HKCU form goes to the reg.exe helpers. Both must name the key behind
// kSettingsKey, which the store opens; if they drift apart, seeding and checking look at different
// keys.
constexpr wchar_t kKeyPath[] = L"Software\\Kestrune\\TAVIREL";
constexpr char16_t kRegToolKey[] = u"HKCU\\Software\\Kestrune\\TAVIREL";
constexpr std::u16string_view kName = kSettingLastFolder;

// Creates the key, with any missing parents, when it is not there, so it cannot serve to test for
// existence; KeyExists does that. A refused open gives an empty RegistryKey, which callers must
// check. The access can be narrowed: WriteDenied asks for WRITE_DAC alone, because full access is
// refused while its deny entry stands.
RegistryKey OpenTestKey(REGSAM access = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, access, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return RegistryKey();
    return RegistryKey(k);
}

// Stores exactly these bytes under the name, whatever the type.
void Seed(std::u16string_view name, DWORD type, const void* data, DWORD bytes) {
    // A failed ASSERT here leaves only this helper; the calling test records the failure but goes
    // on. The handle is closed on return, which the handle counts further down rely on.
    const RegistryKey k = OpenTestKey();
    ASSERT_TRUE(k);
    // A view need not end in a NUL, and the Win32 call needs one, hence the copy.
    const std::u16string n(name);
    ASSERT_EQ(RegSetValueExW(k.get(), W(n), 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
}

void SeedString(std::u16string_view name, std::u16string_view text, DWORD type = REG_SZ) {
    const std::u16string t(text);
    Seed(name, type, t.c_str(), static_cast<DWORD>((t.size() + 1) * sizeof(char16_t)));
}

// A key without values still counts as existing: the query then gives an empty list, not nullopt.
bool KeyExists() { return RegQueryKey(kRegToolKey).has_value(); }

std::optional<RegToolValue> Stored(std::u16string_view name = kName) { return RegQueryValue(kRegToolKey, name); }

// How many handles, in all processes, refer to the key object behind h (h included).
ULONG HandleCount(HANDLE h) {
    using QueryObject = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    PUBLIC_OBJECT_BASIC_INFORMATION info{};
    ULONG length = 0;
    // Zero stands for failure. It cannot be mistaken for a real count, since h itself is open and
    // makes the count at least 1.
    if (!query || query(h, ObjectBasicInformation, &info, sizeof(info), &length) != 0) return 0;
    return info.HandleCount;
}

class Registrar : public ::testing::Test {
protected:
    // Clears the parent key before each test as well as after, so leftovers of an interrupted run
    // do not count. The result is ignored because the key is often absent. Everything the current
    // user has below the parent goes with it.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kestrune"); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kestrune"); }
};

TEST_F(Registrar, EveryVerbOpensAndCreatesTheKey) {
    for (std::u16string_view op : {u"ler", u"escrever", u"excluir", u"LER", u""}) {
        // Needed in each round: the call before has created the key, and without this the check
        // after the next verb would pass by itself.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kestrune");
        ASSERT_FALSE(KeyExists()) << "precondition";
        // Only the side effect matters here. Even an unknown or empty verb creates the key, so the
        // store opens it whatever the verb turns out to be.
        static_cast<void>(registrar(op, kName, kDefaultFolder));
        EXPECT_TRUE(KeyExists()) << platform::ToUtf8(op);
    }
}

TEST_F(Registrar, FirstReadCreatesAnEmptyKeyAndGivesTheDefault) {
    ASSERT_FALSE(KeyExists());
    EXPECT_EQ(registrar(u"ler", kName, u"c:\\TMP"), u"c:\\TMP");
    const auto values = RegQueryKey(kRegToolKey);
    ASSERT_TRUE(values);
    // The default is handed back but not written to the registry.
    EXPECT_TRUE(values->empty());
}

// One sequence of calls, each checked by its result and by what reg.exe then sees.
TEST_F(Registrar, VerbsInSequence) {
    // The third argument changes its role with the verb: the text to store for "escrever", the
    // fallback for "ler", and without effect for "excluir".
    struct Step {
        std::u16string_view op, valor, result;
        std::optional<std::u16string_view> stored;  // nullopt: no such value
    };
    const std::u16string_view def = kDefaultFolder;
    const Step steps[] = {
        {u"excluir", u"", u"OK", std::nullopt},  // nothing to delete yet
        {u"escrever", u"C:\\Users\\ana\\Videos\\", u"OK", u"C:\\Users\\ana\\Videos\\"},
        {u"ler", def, u"C:\\Users\\ana\\Videos\\", u"C:\\Users\\ana\\Videos\\"},
        {u"ler", u"D:\\other\\", u"C:\\Users\\ana\\Videos\\", u"C:\\Users\\ana\\Videos\\"},
        {u"escrever", u"D:\\with space\\", u"OK", u"D:\\with space\\"},
        {u"ler", def, u"D:\\with space\\", u"D:\\with space\\"},
        {u"escrever", u"", u"OK", u""},  // stored empty, read as missing
        {u"ler", def, def, u""},
        {u"escrever", u"\\\\server\\share\\", u"OK", u"\\\\server\\share\\"},
        {u"excluir", u"ignored", u"OK", std::nullopt},
        {u"ler", def, def, std::nullopt},
        {u"excluir", u"", u"OK", std::nullopt},  // already gone
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << i++ << " " << platform::ToUtf8(s.op));
        EXPECT_EQ(registrar(s.op, kName, s.valor), s.result);
        const auto stored = Stored();
        // Must stop the test on a mismatch, because s.stored is dereferenced below whenever
        // reg.exe finds a value.
        ASSERT_EQ(stored.has_value(), s.stored.has_value());
        if (stored) {
            EXPECT_EQ(stored->type, u"REG_SZ");
            EXPECT_EQ(stored->data, *s.stored);
        }
    }
}

TEST_F(Registrar, OtherVerbsChangeNothingAndGiveEmptyText) {
    using namespace std::string_view_literals;
    SeedString(kName, u"C:\\before\\");
    // The sv suffix keeps the literal's full length: u"ler\0"sv has four units and is not the
    // verb. Converted from a plain pointer, the view would end at the NUL and become a valid
    // "ler".
    for (std::u16string_view op : {u"LER"sv, u"Ler"sv, u"ler "sv, u" ler"sv, u"ler\0"sv, u""sv, u"ESCREVER"sv,
                                   u"Escrever"sv, u"escreve"sv, u"EXCLUIR"sv, u"excluir."sv, u"read"sv}) {
        SCOPED_TRACE(platform::ToUtf8(op));
        EXPECT_EQ(registrar(op, kName, u"C:\\after\\"), u"");
        // A second name shows that an unknown verb adds no value either; the size check below
        // would then find two.
        EXPECT_EQ(registrar(op, u"other_name", u"C:\\after\\"), u"");
        const auto values = RegQueryKey(kRegToolKey);
        ASSERT_TRUE(values);
        ASSERT_EQ(values->size(), 1u);
        EXPECT_EQ(values->front().name, kName);
        EXPECT_EQ(values->front().data, u"C:\\before\\");
    }
}

// Text reg.exe's console output cannot carry (outside the OEM code page) is checked in its export.
TEST_F(Registrar, WritesTextExactly) {
    // 3 + 4000 + 1 = 4004 units, far beyond a MAX_PATH buffer of 260. The string has to outlive
    // the loop, which holds only a view of it.
    const std::u16string longFolder = u"C:\\" + std::u16string(4000, u'x') + u"\\";
    for (std::u16string_view text : {std::u16string_view(u"C:\\Usuários\\joão\\Vídeos\\"),
                                     std::u16string_view(u"C:\\日本語\\\U0001F600\\"),
                                     std::u16string_view(u"c:\\TMP"), std::u16string_view(longFolder)}) {
        ASSERT_EQ(registrar(u"escrever", kName, text), u"OK");
        EXPECT_EQ(registrar(u"ler", kName, kDefaultFolder), text);
        const auto exported = RegExportKey(kRegToolKey);
        ASSERT_TRUE(exported);
        EXPECT_NE(exported->find(RegExportLine(kName, text)), std::u16string::npos) << platform::ToUtf8(*exported);
    }
}

TEST_F(Registrar, ExpandableStringIsReturnedAsStored) {
    // Seeded directly, since the store's own writes produce REG_SZ.
    SeedString(kName, u"%USERPROFILE%\\Videos\\", REG_EXPAND_SZ);
    EXPECT_EQ(registrar(u"ler", kName, kDefaultFolder), u"%USERPROFILE%\\Videos\\");
    const auto stored = Stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, u"REG_EXPAND_SZ");
    EXPECT_EQ(stored->data, u"%USERPROFILE%\\Videos\\");
}

// A value of another type raises the registry error; the key handle is released all the same.
// The count of handles on the key object covers every handle, ours and the store's.
TEST_F(Registrar, ValueOfAnotherTypeRaisesAndReleasesTheKey) {
    const DWORD dword = 7;
    const unsigned long long qword = 1ULL << 40;
    // Read as UTF-16 these four bytes are the text "C:", so a read that ignored the type would
    // return something plausible instead of raising.
    const unsigned char binary[] = {0x43, 0x00, 0x3a, 0x00};  // "C:" as bytes
    // The literal's implicit NUL supplies the second terminator that ends a multi-string: 4 + 1 +
    // 4 + 1 + 1 = 11 units, 22 bytes by sizeof.
    const char16_t multi[] = u"C:\\a\0C:\\b\0";
    struct Case {
        DWORD type;
        const void* data;
        DWORD bytes;
        std::u16string_view shown;  // type as reg.exe names it
    } cases[] = {
        {REG_DWORD, &dword, sizeof(dword), u"REG_DWORD"},
        {REG_QWORD, &qword, sizeof(qword), u"REG_QWORD"},
        {REG_BINARY, binary, sizeof(binary), u"REG_BINARY"},
        {REG_MULTI_SZ, multi, sizeof(multi), u"REG_MULTI_SZ"},
    };

    // Stays open for the whole test and is the baseline of 1 in every count. It also creates the
    // key, which the open without creation below depends on.
    const RegistryKey watch = OpenTestKey(KEY_QUERY_VALUE);
    ASSERT_TRUE(watch);
    ASSERT_EQ(HandleCount(watch.get()), 1u);
    {
        // Proves that the measurement works before it is relied on: the count rises to 2 while the
        // object holds the key and falls back when the block destroys it.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
        ASSERT_EQ(HandleCount(watch.get()), 2u) << "the count must see the class's handle";
    }
    ASSERT_EQ(HandleCount(watch.get()), 1u);

    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.shown));
        Seed(kName, c.type, c.data, c.bytes);
        try {
            static_cast<void>(registrar(u"ler", kName, kDefaultFolder));
            ADD_FAILURE() << "no registry error";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), u"Tipo de dados inválido para 'pasta_download'");
        }
        // Seed has closed its handle by now, so only the watching one may remain; a handle lost
        // while the exception unwinds would make this 2.
        EXPECT_EQ(HandleCount(watch.get()), 1u);
        const auto stored = Stored();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, c.shown);
    }
    // The other verbs do not look at the type.
    EXPECT_EQ(registrar(u"escrever", kName, u"C:\\new\\"), u"OK");
    // Until the write above, the value was still the REG_MULTI_SZ of the last case. Writing
    // replaces type and data together, which makes it readable again.
    EXPECT_EQ(registrar(u"ler", kName, kDefaultFolder), u"C:\\new\\");
    EXPECT_EQ(HandleCount(watch.get()), 1u);
}

// Denies the current user the right to change the key, until destroyed.
class WriteDenied {
public:
    // Looks up the SID of the user running the test and puts a deny entry for it on the key. Any
    // failure on the way leaves applied_ false, so a test must check Applied() before trusting the
    // refusal.
    WriteDenied() {
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        // Receives the TOKEN_USER and, behind it, the SID it points to, so the buffer must stay
        // alive until the SID has been converted to text.
        alignas(TOKEN_USER) BYTE buffer[256];
        DWORD n = 0;
        const bool got = token && GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &n);
        if (token) CloseHandle(token);
        LPWSTR sid = nullptr;
        if (!got || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) return;
        // Deny setting values and creating subkeys to the user; everything else allowed to all.
        const std::wstring sddl = L"D:(D;;0x6;;;" + std::wstring(sid) + L")(A;;KA;;;WD)";
        LocalFree(sid);
        applied_ = Apply(sddl);
    }
    ~WriteDenied() {
        if (applied_) Apply(L"D:(A;;KA;;;WD)");
    }
    [[nodiscard]] bool Applied() const { return applied_; }

private:
    static bool Apply(const std::wstring& sddl) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
            return false;
        const RegistryKey k = OpenTestKey(WRITE_DAC);
        const bool ok = k && RegSetKeySecurity(k.get(), DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
        LocalFree(sd);
        return ok;
    }
    bool applied_ = false;
};

TEST_F(Registrar, KeyThatRefusesWritesMakesAWriteRaise) {
    SeedString(kName, u"C:\\before\\");
    // Declared after the seeding, which it would otherwise block. As a local it is destroyed
    // before TearDown deletes the key.
    const WriteDenied denied;
    ASSERT_TRUE(denied.Applied());
    {
        // The registry itself must refuse, or this test shows nothing.
        HKEY probe = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_SET_VALUE, &probe), ERROR_ACCESS_DENIED);
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &probe), ERROR_SUCCESS);
        RegCloseKey(probe);
    }
    try {
        static_cast<void>(registrar(u"escrever", kName, u"C:\\after\\"));
        ADD_FAILURE() << "no registry error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), u"Falha ao gravar dados para 'pasta_download'");
    }
    // The store asks for full access even to read or delete; refused, it sees no key:
    // reads give the default and a delete changes nothing.
    EXPECT_EQ(registrar(u"ler", kName, kDefaultFolder), kDefaultFolder);
    // "OK" does not prove that anything was deleted; the stored value is checked separately.
    EXPECT_EQ(registrar(u"excluir", kName, u""), u"OK");
    const auto stored = Stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, u"C:\\before\\");
}

// The registry class below the store: reads of odd stored data, paths, refused writes.
class Registry : public Registrar {};

TEST_F(Registry, ReadsStoredStringsWithinTheirSize) {
    struct Case {
        const char* what;
        std::u16string bytes;  // stored as is, no NUL added
        DWORD extraByte;       // 1: an odd byte count, the last byte half of a unit
        std::u16string_view expected;
    };
    using namespace std::string_literals;
    const std::u16string big(70000, u'b');
    const Case cases[] = {
        {"with its NUL", u"C:\\a\\\0"s, 0, u"C:\\a\\"},
        {"without a NUL", u"C:\\a\\"s, 0, u"C:\\a\\"},
        {"odd size", u"C:\\a\\\u4141"s, 1, u"C:\\a\\"},
        {"NUL inside", u"C:\\a\0junk"s, 0, u"C:\\a"},
        {"empty", u""s, 0, u""},
        {"only a NUL", u"\0"s, 0, u""},
        {"long, no NUL", big, 0, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The odd case has 6 units, 12 bytes, and stores 11. The half unit left at the end must be
        // dropped, giving the 5 units of C:\a\.
        const DWORD size = static_cast<DWORD>(c.bytes.size() * sizeof(char16_t)) - (c.extraByte ? 1 : 0);
        for (DWORD type : {DWORD{REG_SZ}, DWORD{REG_EXPAND_SZ}}) {
            Seed(kName, type, c.bytes.data(), size);
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
            // A value of zero bytes still exists, although its text reads the same as that of a
            // missing one.
            EXPECT_TRUE(reg.ValueExists(kName));
            EXPECT_EQ(reg.ReadString(kName), c.expected);
        }
    }
}

TEST_F(Registry, MissingValueOrNoOpenKeyReadsEmpty) {
    TRegistry reg;
    EXPECT_EQ(reg.ReadString(kName), u"");
    EXPECT_FALSE(reg.ValueExists(kName));
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    EXPECT_EQ(reg.ReadString(kName), u"");
    EXPECT_FALSE(reg.ValueExists(kName));
    // At this level a missing value is reported as false, while the store's "excluir" answers "OK"
    // for it.
    EXPECT_FALSE(reg.DeleteValue(kName));
    reg.WriteString(kName, u"x");
    EXPECT_TRUE(reg.DeleteValue(kName));
    reg.CloseKey();
    EXPECT_FALSE(reg.HasCurrentKey());
    // Without an open key, reads quietly give empty text but a write raises, so lost data cannot
    // go unnoticed.
    EXPECT_THROW(reg.WriteString(kName, u"x"), ERegistryException);
}

TEST_F(Registry, PathsFromTheRootOrBelowTheCurrentKey) {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(u"\\Software\\Kestrune\\TAVIREL", false));  // missing, not created
    EXPECT_FALSE(KeyExists());
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Kestrune", true));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Kestrune");
    ASSERT_TRUE(reg.OpenKey(u"TAVIREL", true));  // relative: below the current key
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Kestrune\\TAVIREL");
    reg.WriteString(kName, u"C:\\here\\");
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Kestrune", false));  // from the root again
    // The value was written one level further down, so empty text here shows that the current key
    // really moved to the parent.
    EXPECT_EQ(reg.ReadString(kName), u"");
    EXPECT_FALSE(reg.OpenKey(u"\\Software\\Kestrune\\Missing", false));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Kestrune") << "a failed open keeps the current key";
    const auto stored = Stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, u"C:\\here\\");
}

// A key deleted behind an open handle refuses every write through it.
TEST_F(Registry, WriteTheRegistryRefusesRaises) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    // Deleting succeeds although reg still holds a handle. That handle stays open but its key is
    // gone, so the write below reaches the registry and is refused there, unlike a write with no
    // current key.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kestrune"), ERROR_SUCCESS);
    try {
        reg.WriteString(u"outro_valor", u"x");
        ADD_FAILURE() << "no registry error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), u"Falha ao gravar dados para 'outro_valor'");
    }
    // The refused write must not bring the key back.
    EXPECT_FALSE(KeyExists());
}

}  // namespace
