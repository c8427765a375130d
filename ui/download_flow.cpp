// The Download button's handler: the whole download, from the checks to the stored folder.
#include "ui/MainForm.hpp"

#include "platform/dialogs.hpp"
#include "platform/paths.hpp"
#include "platform/save_dialog.hpp"
#include "settings/registrar.hpp"
#include "workflow/command_line.hpp"
#include "workflow/download_messages.hpp"
#include "workflow/tools.hpp"
#include "workflow/work_folder.hpp"

#include <string>

using namespace tavirel;

namespace {

// The button reads "Cancelar" while the tool runs, and "Download" again on every way out.
class CancelCaption {
public:
    explicit CancelCaption(platform::TButton& button) : button_(button) { button_.SetCaption(kCaptionCancel); }
    CancelCaption(const CancelCaption&) = delete;
    CancelCaption& operator=(const CancelCaption&) = delete;
    ~CancelCaption() { button_.SetCaption(kCaptionDownload); }

private:
    platform::TButton& button_;
};

// After "Yes" on closing, the window closes once the handler is done, on every way out (also
// when storing the folder raises), and the request ends with the run it was made in.
class CloseIfAsked {
public:
    CloseIfAsked(HWND window, bool& asked) : window_(window), asked_(asked) {}
    CloseIfAsked(const CloseIfAsked&) = delete;
    CloseIfAsked& operator=(const CloseIfAsked&) = delete;
    ~CloseIfAsked() {
        if (!asked_) return;
        asked_ = false;
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }

private:
    HWND window_;
    bool& asked_;
};

}  // namespace

void TForm1::BtnDownloadClick(platform::TObject* Sender) {
    (void)Sender;
    // A click during a download cancels it instead of starting a second one inside the first.
    if (runner_.IsRunning()) {
        runner_.Cancel();
        return;
    }

    if (!VerificarDependencias()) return;
    if (EditURL->Text().empty()) {
        platform::ShowMessage(kMessagePasteUrl);
        return;
    }
    const std::u16string ExePath = ToolPath(platform::ApplicationFolder());
    const auto preset = PresetForIndex(ComboBoxFormat->ItemIndex());
    if (!preset) {
        platform::ShowMessage(kMessageSelectFormat);
        return;
    }
    const auto& FormatParam = preset->options;
    const std::u16string& Extension = preset->extension;

    platform::TSaveDialog SaveDlg(Handle());
    SaveDlg.SetFilter(Extension + u" File", u"*." + Extension);
    SaveDlg.SetDefaultExt(Extension);
    SaveDlg.SetInitialDir(registrar(kVerbRead, kSettingLastFolder, kDefaultFolder));
    if (!SaveDlg.Execute()) return;

    ProgressBarDownload->SetPosition(0);
    MemoLog->Clear();
    const std::u16string Target = SaveDlg.FileName();

    CloseIfAsked closeIfAsked(Handle(), closeAfterRun_);
    // yt-dlp writes into a private folder beside the chosen file; the file is moved there at the end.
    DownloadOutcome outcome;
    {
        CancelCaption caption(*BtnDownload);
        outcome = DownloadInto(Target, Extension, [&](std::u16string_view Output) {
            // The address is read again here: it may have changed while the dialog was open.
            return ExecuteYTDLP(BuildCommandLine(ExePath, FormatParam, Output, EditURL->Text()));
        });
    }

    if (outcome.Finished()) ProgressBarDownload->SetPosition(100);
    // Leaving was asked for: no message to close first.
    if (!closeAfterRun_) platform::ShowMessage(DownloadMessage(outcome, Target));
    ProgressBarDownload->SetPosition(0);
    (void)registrar(kVerbWrite, kSettingLastFolder, platform::ExtractFilePath(SaveDlg.FileName()));
}

void TForm1::FormCloseQuery(platform::TObject* Sender, bool& CanClose) {
    (void)Sender;
    if (!runner_.IsRunning()) return;
    // The download's handler is still on the stack: cancel, let it finish, and close after it.
    CanClose = false;
    // A second close while the question is up (Alt+F4 again) asks nothing more.
    if (askingToClose_) return;
    askingToClose_ = true;
    const auto answer = platform::MessageDlgYesNo(kQuestionCancelAndExit, platform::MsgDlgType::Confirmation);
    askingToClose_ = false;
    if (answer == platform::ModalResult::Yes) {
        closeAfterRun_ = true;
        runner_.Cancel();
    }
}
