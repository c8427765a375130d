// The resources of the built Tavirel.exe, read back from the file as a data file: version block,
// manifest, icon, the stored layout and the three styles.
#include "tests/support/window_driver.hpp"
#include "platform/layout.hpp"
#include "platform/style_scheme.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::wstring ProgramPath() { return tavirel::test::BinFolder() + L"Tavirel.exe"; }

class Resources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = LoadLibraryExW(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load Tavirel.exe: " << GetLastError(); }

    static std::string_view Bytes(const wchar_t* name, const wchar_t* type) {
        HRSRC info = FindResourceW(module_, name, type);
        if (!info) return {};
        HGLOBAL data = LoadResource(module_, info);
        return {static_cast<const char*>(LockResource(data)), SizeofResource(module_, info)};
    }

    static HMODULE module_;
};
HMODULE Resources::module_ = nullptr;

// VerQueryValueW lives in version.dll, which the tests do not import.
using VerQueryValueFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

}  // namespace

TEST_F(Resources, VersionBlock) {
    const std::string_view block = Bytes(MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    ASSERT_FALSE(block.empty());
    // VerQueryValue wants a writable copy it may extend.
    std::vector<char> copy(block.begin(), block.end());
    copy.resize(copy.size() * 3);
    HMODULE version = LoadLibraryW(L"version.dll");
    ASSERT_NE(version, nullptr);
    auto query = reinterpret_cast<VerQueryValueFn>(reinterpret_cast<void*>(GetProcAddress(version, "VerQueryValueW")));
    ASSERT_NE(query, nullptr);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(query(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(query(copy.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size));
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04E4);

    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {
        {L"FileDescription", L"Tavirel"},
        {L"ProductName", L"Tavirel"},
        {L"FileVersion", L"1.0.0.0"},
        {L"ProductVersion", L"1.0.0.0"},
    };
    for (const auto& s : strings) {
        wchar_t* value = nullptr;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + s.name;
        ASSERT_TRUE(query(copy.data(), path.c_str(), reinterpret_cast<void**>(&value), &size)) << path.size();
        EXPECT_EQ(std::wstring(value), s.value);
    }
    FreeLibrary(version);
}

TEST_F(Resources, ManifestAsTheSystemReadsIt) {
    const std::string_view text = Bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_FALSE(text.empty());
    for (std::string_view part : {
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
             "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>",  // Vista
             "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // 7
             "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // 8
             "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // 8.1
             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10
         }) {
        EXPECT_NE(text.find(part), std::string_view::npos) << part;
    }

    // The activation context the loader builds from it carries both DPI settings and the long paths.
    const std::wstring exe = ProgramPath();
    ACTCTXW ctx{};
    ctx.cbSize = sizeof(ctx);
    ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    ctx.lpSource = exe.c_str();
    ctx.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&ctx);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << GetLastError();
    const struct {
        const wchar_t* ns;
        const wchar_t* name;
        const wchar_t* value;
    } settings[] = {
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"PerMonitorV2"},
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware", L"true"},
    };
    for (const auto& s : settings) {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        EXPECT_TRUE(QueryActCtxSettingsW(0, context, s.ns, s.name, value, std::size(value), &written)) << GetLastError();
        EXPECT_EQ(std::wstring(value), s.value);
    }
    ReleaseActCtx(context);
}

TEST_F(Resources, IconIsOne44By44ImageWith32BitsAndAlpha) {
#pragma pack(push, 2)
    struct GroupEntry {
        BYTE width, height, colors, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
    struct GroupHeader {
        WORD reserved, type, count;
    };
#pragma pack(pop)
    const std::string_view group = Bytes(L"MAINICON", MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    ASSERT_GE(group.size(), sizeof(GroupHeader) + sizeof(GroupEntry));
    const auto* header = reinterpret_cast<const GroupHeader*>(group.data());
    ASSERT_EQ(header->count, 1);
    const auto* entry = reinterpret_cast<const GroupEntry*>(group.data() + sizeof(GroupHeader));
    EXPECT_EQ(entry->width, 44);
    EXPECT_EQ(entry->height, 44);
    EXPECT_EQ(entry->bitCount, 32);

    const std::string_view image = Bytes(MAKEINTRESOURCEW(entry->id), MAKEINTRESOURCEW(3) /* RT_ICON */);
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER) + 44 * 44 * 4);
    const auto* bih = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
    EXPECT_EQ(bih->biWidth, 44);
    EXPECT_EQ(bih->biHeight, 88);  // colour and mask
    EXPECT_EQ(bih->biBitCount, 32);
    // Rows bottom-up, BGRA: the alpha channel is in use (the ground is opaque) and the picture is
    // blue, a lighter triangle on a ground that is darker in the middle than at the corner.
    auto pixel = [&](int x, int y) {
        const auto* p = reinterpret_cast<const unsigned char*>(image.data() + bih->biSize) + ((43 - y) * 44 + x) * 4;
        return std::vector<int>{p[2], p[1], p[0], p[3]};
    };
    const auto corner = pixel(1, 1), middleGround = pixel(11, 22), triangle = pixel(22, 22);
    EXPECT_EQ(corner[3], 255);
    EXPECT_EQ(triangle[3], 255);
    for (const auto& p : {corner, middleGround, triangle}) EXPECT_GT(p[2], p[0]);  // blue over red
    EXPECT_LT(middleGround[2], corner[2]);
    EXPECT_GT(triangle[0] + triangle[1] + triangle[2], corner[0] + corner[1] + corner[2]);

    // The system loads it at its own size.
    auto icon = static_cast<HICON>(LoadImageW(module_, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 44);
    EXPECT_EQ(bm.bmHeight, 44);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

TEST_F(Resources, LayoutAndThreeStyles) {
    const auto form = tavirel::layout::ReadFormLayout(Bytes(L"TFORM1", MAKEINTRESOURCEW(10) /* RT_RCDATA */));
    EXPECT_EQ(form.className, u"TForm1");
    EXPECT_EQ(form.controls.size(), 8u);

    const struct {
        const wchar_t* resource;
        std::u16string_view name;
    } styles[] = {{L"CARBON", u"Carbon"}, {L"COBALTXEMEDIA", u"Cobalt XEMedia"}, {L"GLOSSY", u"Glossy"}};
    for (const auto& s : styles) {
        const std::string_view text = Bytes(s.resource, L"VCLSTYLE");
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(tavirel::style::ParseScheme(text).name, s.name);
    }
    std::vector<std::wstring> names;
    EnumResourceNamesW(
        module_, L"VCLSTYLE",
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR p) -> BOOL {
            reinterpret_cast<std::vector<std::wstring>*>(p)->push_back(IS_INTRESOURCE(name) ? L"#" : name);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"CARBON", L"COBALTXEMEDIA", L"GLOSSY"}));
}
