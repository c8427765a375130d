object Form1: TForm1
  Left = 0
  Top = 0
  Caption = 'Download videos YouTube'
  ClientHeight = 273
  ClientWidth = 540
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'Segoe UI'
  Font.Style = []
  Position = poDesktopCenter
  TextHeight = 15
  object Label1: TLabel
    Left = 32
    Top = 26
    Width = 15
    Height = 15
    Caption = 'Url'
  end
  object Label2: TLabel
    Left = 24
    Top = 72
    Width = 45
    Height = 15
    Caption = 'Formato'
  end
  object Label3: TLabel
    Left = 24
    Top = 112
    Width = 20
    Height = 15
    Caption = 'Log'
  end
  object EditURL: TEdit
    Left = 72
    Top = 24
    Width = 433
    Height = 23
    TabOrder = 0
    Text = 'https://www.youtube.com/watch?v=aqz-KE-bpKQ'
  end
  object ComboBoxFormat: TComboBox
    Left = 72
    Top = 64
    Width = 145
    Height = 23
    ItemIndex = 0
    TabOrder = 1
    Text = 'Vídeo (MP4)'
    Items.Strings = (
      'Vídeo (MP4)'
      'Áudio (MP3)')
  end
  object MemoLog: TMemo
    Left = 72
    Top = 104
    Width = 433
    Height = 89
    Lines.Strings = (
      'MemoLog')
    TabOrder = 2
  end
  object BtnDownload: TButton
    Left = 430
    Top = 216
    Width = 75
    Height = 25
    Caption = 'Download'
    TabOrder = 3
    OnClick = BtnDownloadClick
  end
  object ProgressBarDownload: TProgressBar
    Left = 0
    Top = 247
    Width = 540
    Height = 26
    Align = alBottom
    TabOrder = 4
  end
end
