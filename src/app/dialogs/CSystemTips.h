// The notice shown once when the key's FIDO interface cannot be opened for
// lack of permission: OTP stays usable, and the notice says what gives the
// user access to the key. Skinned and frameless with its "Warning" title in
// the top band, dragged by that band, centred on the main window. Here Enter
// and Escape keep their ordinary meanings: both close it.
#pragma once
#include "app/dialogs/MessageDialogBase.h"

class CButtonEx;
class CXColorStatic;

class CSystemTips : public MessageDialogBase {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 121;
    enum : int {
        kIdHeadline = 1068,
        kIdPictureFrame = 1138,
        kIdIcon = 1139,
        kIdSteps = 1140,
        kIdSpare = 1141,
    };
    // The band that stands in for the template's caption; the template's
    // controls sit below it.
    static constexpr int kCaptionHeight = 32;

    static const QString& HeadlineText();
    static const QString& StepsText();

    explicit CSystemTips(QWidget* parent);

    tw::MessageReport Report() const override;

  protected:
    bool OnInitDialog() override;
    void OnPaint(QPainter& dc) override;

  private:
    CXColorStatic* m_stcTitle;
    CXColorStatic* m_stcHeadline;
    CXColorStatic* m_stcIcon;
    CXColorStatic* m_stcSteps;
    CXColorStatic* m_stcSpare;
    CXColorStatic* m_stcPictureFrame;
    CButtonEx* m_btnOk;
};
