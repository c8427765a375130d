// The download flow of the real Tavirel.exe, driven from this process as a user would: the
// address, the format, the button, the real save dialog, the message boxes; the test tool
// standing in for yt-dlp records what it was given, and the registry is read with reg.exe.
#include "tests/gui/download_flow_helpers.hpp"
#include "tests/support/save_dialog_driver.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace tavirel::test;

namespace {

constexpr char16_t kSample[] = u"https://www.youtube.com/watch?v=aqz-KE-bpKQ";
constexpr char16_t kFinished[] = u"Download Finalizado!";

// Case-blind, as Windows paths are.
bool SamePath(std::u16string_view a, std::u16string_view b) {
    return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                                reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

std::u16string U16(const std::wstring& s) { return {reinterpret_cast<const char16_t*>(s.data()), s.size()}; }

std::u16string WithoutTrailingSeparator(std::u16string s) {
    if (s.size() > 3 && s.back() == u'\\') s.pop_back();
    return s;
}

struct PresetCase {
    const char* name;
    int formatIndex;
    const std::vector<std::u16string>* options;
    const wchar_t* folder;      // where the file goes (created by the test)
    const wchar_t* typedName;   // typed into the dialog after the folder, without an extension
    const wchar_t* extension;
    const char16_t* folderTemplate;  // the folder as -o must spell it
};

const PresetCase kPresets[] = {
    {"Mp4", 0, &kMp4Options, L"C:\\Saídas 100%\\", L"vídeo 50% final", L".mp4", u"C:\\Saídas 100%%\\"},
    {"Mp3", 1, &kMp3Options, L"C:\\Músicas\\Álbum [1]\\", L"faixa - um", L".mp3", u"C:\\Músicas\\Álbum [1]\\"},
};

class BothPresets : public DownloadFlowTest, public ::testing::WithParamInterface<PresetCase> {};

}  // namespace

TEST_P(BothPresets, RunTheToolWithThePresetAndRememberTheFolder) {
    const PresetCase& c = GetParam();
    ASSERT_TRUE(MakeFolders(c.folder));
    // The tool never writes 100%: the bar's 100 must come from the flow's success.
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"out [download]  50.0% of 1.00MiB\\r\\n",
                                    u"save o arquivo novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, c.formatIndex));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(std::wstring(c.folder) + c.typedName));

    int barWhileShown = -1;
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished, &barWhileShown));
    EXPECT_EQ(barWhileShown, 100);
    EXPECT_TRUE(WaitUntil([&] { return ProgressPosition(ui_.bar) == 0; }, kFlowTimeout));
    EXPECT_TRUE(WaitUntil([&] { return Text(ui_.button) == u"Download"; }, kFlowTimeout));

    const auto record = WaitForRecord();
    ASSERT_TRUE(record) << "the tool did not run";
    // The tool works in the application folder, so "--ffmpeg-location ." names it.
    EXPECT_TRUE(SamePath(WithoutTrailingSeparator(record->currentDirectory), WithoutTrailingSeparator(U16(folder_->Path()))))
        << Show(record->currentDirectory);
    ASSERT_FALSE(record->argv.empty());
    EXPECT_TRUE(SamePath(record->argv[0], U16(folder_->Tool()))) << Show(record->argv[0]);
    const std::vector<std::u16string> args(record->argv.begin() + 1, record->argv.end());
    ASSERT_GE(args.size(), 3u);
    const std::u16string& output = args[args.size() - 3];
    EXPECT_EQ(args, ExpectedArguments(*c.options, output, kSample)) << Show(record->commandLine);
    // A fixed name in a work folder of the chosen folder; the chosen file gets what the tool wrote.
    EXPECT_TRUE(IsWorkOutput(output, c.folderTemplate, std::u16string(U16(c.extension)).substr(1))) << Show(output);
    const std::wstring file = std::wstring(c.typedName) + c.extension;
    EXPECT_TRUE(NoWorkFolderLeftIn(c.folder));
    EXPECT_EQ(FolderEntries(c.folder), std::vector<std::wstring>{file});
    EXPECT_EQ(ReadBytes(c.folder + file), "o arquivo novo");

    // The log was cleared for the run and shows what the tool wrote.
    const std::u16string log = Text(ui_.log);
    EXPECT_EQ(log.rfind(u"[download]", 0), 0u) << Show(log);
    EXPECT_NE(log.find(u"[download]  50.0% of 1.00MiB"), std::u16string::npos) << Show(log);

    EXPECT_EQ(WaitForStoredFolder(), U16(c.folder));
}

INSTANTIATE_TEST_SUITE_P(Presets, BothPresets, ::testing::ValuesIn(kPresets),
                         [](const auto& info) { return info.param.name; });

namespace {

struct AddressCase {
    const char* name;
    const char16_t* address;
};

const AddressCase kAddresses[] = {
    {"QuoteHyphenAndSpaces", u"  -\"x\" https://example.com/a b?c=\"1\"  "},
    {"TrailingBackslashes", u"--help \\\\"},
    {"OnlySpaces", u"   "},  // not empty: the flow goes on
};

class Addresses : public DownloadFlowTest, public ::testing::WithParamInterface<AddressCase> {};

}  // namespace

TEST_P(Addresses, ArriveUnchangedAsOneArgument) {
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(GetParam().address, 0));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(root_ + L"endereço"));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished));
    const auto record = WaitForRecord();
    ASSERT_TRUE(record);
    ASSERT_GE(record->argv.size(), 2u);
    EXPECT_EQ(record->argv.back(), GetParam().address) << Show(record->commandLine);
    EXPECT_EQ(record->argv[record->argv.size() - 2], u"--");
}

INSTANTIATE_TEST_SUITE_P(Odd, Addresses, ::testing::ValuesIn(kAddresses),
                         [](const auto& info) { return info.param.name; });

TEST_F(DownloadFlowTest, AddressIsReadAgainWhenTheDialogCloses) {
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(u"https://example.com/antes", 1));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_TRUE(SetText(ui_.address, u"https://example.com/depois"));
    ASSERT_NO_FATAL_FAILURE(SaveAs(L"C:\\TMP\\relido"));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished));
    const auto record = WaitForRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argv.back(), u"https://example.com/depois");
}

TEST_F(DownloadFlowTest, EmptyAddressAsksForOneAndOpensNoDialog) {
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(u"", 0));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Cole a URL!"));
    EXPECT_TRUE(NothingFollows());
    EXPECT_FALSE(FileExists(record_));
    EXPECT_EQ(Text(ui_.log), u"MemoLog");
}

TEST_F(DownloadFlowTest, EditedFormatTextWithNoItemSelectedAsksForAFormat) {
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    const HWND edit = ComboEdit(ui_.format);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    TypeText(edit, u"MKV");
    ASSERT_TRUE(WaitUntil([&] { return Text(ui_.format) == u"MKV"; }, kFlowTimeout)) << Show(Text(ui_.format));
    ASSERT_EQ(ComboSelection(ui_.format), -1);
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, -1));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Selecione o formato!"));
    EXPECT_TRUE(NothingFollows());
    EXPECT_FALSE(FileExists(record_));
}

TEST_F(DownloadFlowTest, CancelInTheDialogTouchesNothing) {
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 0));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    PressCancel(dialog_);
    const HWND dialog = dialog_;
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, kFlowTimeout));
    EXPECT_TRUE(NothingFollows());
    EXPECT_EQ(Text(ui_.log), u"MemoLog");
    EXPECT_EQ(ProgressPosition(ui_.bar), 0);
    EXPECT_EQ(Text(ui_.button), u"Download");
    EXPECT_FALSE(StoredFolder());
    EXPECT_FALSE(FileExists(record_));
}

TEST_F(DownloadFlowTest, FailingToolGivesTheFailureMessage) {
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"out ERROR: [youtube] x: Requested format is not available\\r\\n", u"exit 1"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 0));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(L"C:\\TMP\\falha"));
    // The failure comes with the offer to update yt-dlp (tests/gui/test_update.cpp); No declines it.
    const auto box = WaitForMessageBox(app_.Id(), kProgramTitle, kFlowTimeout);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text.substr(0, box->text.find(u'\n')), u"O download falhou (código 1). Veja o log para mais detalhes.");
    EXPECT_NE(ProgressPosition(ui_.bar), 100);
    ASSERT_TRUE(PressButton(*box, IDNO));
    EXPECT_TRUE(WaitUntil([&] { return ProgressPosition(ui_.bar) == 0; }, kFlowTimeout));
    const std::u16string log = Text(ui_.log);
    EXPECT_NE(log.find(u"ERROR: [youtube] x: Requested format is not available"), std::u16string::npos) << Show(log);
    // The folder is remembered whatever the outcome.
    const auto stored = WaitForStoredFolder();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(SamePath(*stored, u"C:\\TMP\\")) << Show(*stored);
}

TEST_F(DownloadFlowTest, ToolGoneAfterTheCheckGivesTheCouldNotStartMessage) {
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 0));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    // The presence check has passed; the tool goes away before the run.
    ASSERT_TRUE(MoveFileW(folder_->Tool().c_str(), (folder_->Path() + L"yt-dlp.exe.old").c_str()));
    ASSERT_NO_FATAL_FAILURE(SaveAs(L"C:\\TMP\\sem ferramenta"));
    ASSERT_NO_FATAL_FAILURE(
        ExpectMessage(u"Não foi possível iniciar o yt-dlp: " + SystemMessage(ERROR_FILE_NOT_FOUND)));
    EXPECT_TRUE(WaitUntil([&] { return ProgressPosition(ui_.bar) == 0; }, kFlowTimeout));
    EXPECT_EQ(Text(ui_.button), u"Download");
    EXPECT_FALSE(FileExists(record_));
    EXPECT_TRUE(NoWorkFolderLeftIn(L"C:\\TMP\\"));
}

TEST_F(DownloadFlowTest, FirstRunOnAFreshMachineOpensTheDialogInTmp) {
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 1));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(L"primeiro"));  // a bare name lands in the dialog's folder
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished));
    const auto record = WaitForRecord();
    ASSERT_TRUE(record);
    ASSERT_GE(record->argv.size(), 4u);
    const std::u16string& output = record->argv[record->argv.size() - 3];
    EXPECT_TRUE(IsWorkOutput(output, u"C:\\TMP\\", u"mp3")) << Show(output);
    EXPECT_EQ(ReadBytes(L"C:\\TMP\\primeiro.mp3"), "novo");
    const auto stored = WaitForStoredFolder();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(SamePath(*stored, u"c:\\TMP\\")) << Show(*stored);
}

TEST_F(DownloadFlowTest, SecondRunOpensTheDialogInTheFolderOfTheFirst) {
    const std::wstring first = L"C:\\Primeira pasta ç\\sub pasta\\";
    ASSERT_TRUE(MakeFolders(first));
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 0));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(first + L"um"));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished));
    EXPECT_EQ(WaitForStoredFolder(), U16(first));

    ASSERT_TRUE(DeleteFileW(record_.c_str()));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 0));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(L"dois"));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished));
    const auto record = WaitForRecord();
    ASSERT_TRUE(record);
    ASSERT_GE(record->argv.size(), 4u);
    const std::u16string& output = record->argv[record->argv.size() - 3];
    EXPECT_TRUE(IsWorkOutput(output, U16(first), u"mp4")) << Show(output);
    EXPECT_TRUE(NoWorkFolderLeftIn(first));
    EXPECT_EQ(FolderEntries(first), (std::vector<std::wstring>{L"dois.mp4", L"um.mp4"}));
}

TEST_F(DownloadFlowTest, DialogOpensInTheStoredFolder) {
    const std::wstring stored = L"C:\\Guardada ç\\";
    ASSERT_TRUE(MakeFolders(stored));
    ASSERT_NO_FATAL_FAILURE(SetStoredFolder(U16(stored)));
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 1));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(L"guardado"));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished));
    const auto record = WaitForRecord();
    ASSERT_TRUE(record);
    ASSERT_GE(record->argv.size(), 4u);
    const std::u16string& output = record->argv[record->argv.size() - 3];
    EXPECT_TRUE(IsWorkOutput(output, U16(stored), u"mp3")) << Show(output);
    EXPECT_EQ(ReadBytes(stored + L"guardado.mp3"), "novo");
}

TEST_F(DownloadFlowTest, RegistryErrorIsShownAndTheWindowStaysUsable) {
    // A stored folder that is not a string cannot be read.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Kestrune\\TAVIREL", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const DWORD number = 7;
    EXPECT_EQ(RegSetValueExW(key, L"pasta_download", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 0));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Tipo de dados inválido para 'pasta_download'"));
    EXPECT_TRUE(NothingFollows());
    EXPECT_EQ(Text(ui_.button), u"Download");
    EXPECT_FALSE(FileExists(record_));

    // Once the value is mended the same window downloads.
    ASSERT_NO_FATAL_FAILURE(SetStoredFolder(u"C:\\TMP\\"));
    PostClick(ui_.button);
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(L"depois do erro"));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished));
    EXPECT_TRUE(WaitForRecord().has_value());
}

TEST_F(DownloadFlowTest, FolderThatCannotBeStoredIsReportedAndTheWindowStaysUsable) {
    ScopedSettingsWriteDenied denied;
    ASSERT_TRUE(denied.Ok()) << "the settings key could not be made read-only";
    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 0));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(L"sem registro"));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Falha ao gravar dados para 'pasta_download'"));
    EXPECT_TRUE(NothingFollows());
    EXPECT_EQ(Text(ui_.button), u"Download");
    EXPECT_EQ(ProgressPosition(ui_.bar), 0);

    // The next click starts a download as usual.
    ASSERT_TRUE(DeleteFileW(record_.c_str()));
    PostClick(ui_.button);
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_NO_FATAL_FAILURE(SaveAs(L"sem registro 2"));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(kFinished));
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Falha ao gravar dados para 'pasta_download'"));
    EXPECT_TRUE(WaitForRecord().has_value());
}

TEST_F(DownloadFlowTest, ExistingFileIsNotReplacedWithoutAsking) {
    const std::wstring folder = L"C:\\Existentes\\";
    ASSERT_TRUE(MakeFolders(folder));
    const HANDLE file = CreateFileW((folder + L"já existe.mp4").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                    nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    ASSERT_NO_FATAL_FAILURE(Launch({u"record " + U16(record_), u"save novo", u"exit 0"}));
    ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 0));
    ASSERT_NO_FATAL_FAILURE(WaitForDialog());
    ASSERT_TRUE(tavirel::test::SaveAs(dialog_, folder + L"já existe.mp4"));
    const HWND prompt = WaitForOverwritePrompt(app_.Id(), dialog_, kFlowTimeout);
    ASSERT_NE(prompt, nullptr) << "no overwrite prompt";
    AnswerPrompt(prompt, IDNO);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(prompt); }, kFlowTimeout));
    // No: back in the dialog, which is still open.
    EXPECT_TRUE(IsWindow(dialog_) && IsWindowVisible(dialog_));
    PressCancel(dialog_);
    const HWND dialog = dialog_;
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, kFlowTimeout));
    EXPECT_TRUE(NothingFollows());
    EXPECT_FALSE(FileExists(record_));
    EXPECT_EQ(Text(ui_.log), u"MemoLog");
    EXPECT_FALSE(StoredFolder());
}
