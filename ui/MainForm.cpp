#include "ui/MainForm.hpp"

#include "platform/paths.hpp"
#include "settings/registrar.hpp"
#include "ui/presence_prompt.hpp"
#include "workflow/progress.hpp"

TForm1* Form1 = nullptr;

TForm1::TForm1() {
    Publish(u"EditURL", EditURL);
    Publish(u"ComboBoxFormat", ComboBoxFormat);
    Publish(u"BtnDownload", BtnDownload);
    Publish(u"ProgressBarDownload", ProgressBarDownload);
    Publish(u"MemoLog", MemoLog);
    Publish(u"Label1", Label1);
    Publish(u"Label2", Label2);
    Publish(u"Label3", Label3);
    Publish(u"BtnDownloadClick", &TForm1::BtnDownloadClick);
    CreateFromResource(L"TFORM1");
    // The taskbar button follows the download's progress, whoever sets the bar.
    ProgressBarDownload->SetShowOnTaskbar(true);
    log_ = std::make_unique<tavirel::EditLogSink>(MemoLog->Handle(), ProgressBarDownload->Handle());
    OnCloseQuery = [this](platform::TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
    // While a download runs, Tab and the form's other keys work as they do in the main loop.
    runner_.SetMessageFilter([this](MSG& msg) { return DialogKey(msg); });
}

std::u16string TForm1::registrar(std::u16string_view op, std::u16string_view chave, std::u16string_view valor) {
    return tavirel::registrar(op, chave, valor);
}

int TForm1::ExtrairPorcentagem(std::u16string_view S) { return tavirel::ExtrairPorcentagem(S); }

bool TForm1::VerificarDependencias() { return tavirel::ConfirmToolsPresent(); }

tavirel::RunResult TForm1::ExecuteYTDLP(std::u16string_view CommandLine) {
    // The child works in the application folder, where the presence check looked, so that
    // "--ffmpeg-location ." names that folder and nothing is picked up from elsewhere.
    return runner_.Run(CommandLine, platform::ApplicationFolder(), *log_);
}
