#include "ui/MainForm.hpp"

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
}
