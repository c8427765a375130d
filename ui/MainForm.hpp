#pragma once
// The unit MainForm: the program's one window, built from the stored layout TFORM1.
#include "platform/controls.hpp"
#include "platform/forms.hpp"

class TForm1 : public platform::TForm {
public:  // published: bound by name from the layout
    platform::TEdit* EditURL = nullptr;
    platform::TComboBox* ComboBoxFormat = nullptr;
    platform::TButton* BtnDownload = nullptr;
    platform::TProgressBar* ProgressBarDownload = nullptr;
    platform::TMemo* MemoLog = nullptr;
    platform::TLabel* Label1 = nullptr;
    platform::TLabel* Label2 = nullptr;
    platform::TLabel* Label3 = nullptr;
    void BtnDownloadClick(platform::TObject* Sender);

public:
    TForm1();
};

extern TForm1* Form1;
