// The Download button's handler: the whole download, from the checks to the stored folder.
#include "ui/MainForm.hpp"

void TForm1::BtnDownloadClick(platform::TObject* Sender) {
    (void)Sender;  // not written yet: the download flow comes here
}
