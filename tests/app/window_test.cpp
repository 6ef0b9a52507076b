// The whole program's window against a simulated key in its own process:
// the empty state, each model's tiles, texts and picture, copying the serial,
// unplugging, several keys, a refused FIDO interface, and closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "AppFixture.h"
#include "UiTestSupport.h"
#include "app/common/AppMessages.h"
#include "app/monitor/DeviceMonitor.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/FPProcess.h"
#include "app/pages/FidoProcess.h"
#include "app/pages/OTPProcess.h"
#include "app/pages/ProductInfo.h"
#include "app/pages/SettingProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "device/DevApi.h"
#include "platform/WindowMessage.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"

namespace {

using W = CTokenWardenDlg;

// The warning text expected when more than one key is present; MessagesWith counts how many logged
// messages carry it, so the several-keys test can tell one warning from two.
const QString kOneKey = QStringLiteral("Please make sure only one device is inserted!");

// Returns the label's text, or the marker "<no control>" when the id finds nothing or finds a
// control that is not a CXColorStatic, so a failed EXPECT_EQ prints that marker instead of
// dereferencing null.
QString TextOf(QWidget* page, int id) {
    auto* label = qobject_cast<CXColorStatic*>(AppFixture::Control(page, id));
    return label ? label->GetWindowText() : QStringLiteral("<no control>");
}

// A control that cannot be found counts as hidden, so EXPECT_FALSE(Visible(...)) also passes for
// an absent control.
bool Visible(QWidget* page, int id) {
    QWidget* control = AppFixture::Control(page, id);
    return control && control->isVisible();
}

// Whether the window's picture shows bitmap `id` fitted into `rect`.
bool ShowsBitmap(QWidget* widget, const QRect& rect, UINT id) {
    // Only the given rectangle of the grab is compared, so the rest of the window may differ
    // freely.
    const QImage shot = uitest::Grab(widget).copy(rect);
    // The expected image starts white, so any part of the rectangle the fitted bitmap leaves
    // uncovered must also be white in the grab for the two to match.
    QImage expected(rect.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    // A bitmap that cannot be drawn counts as not shown, rather than being compared as a plain
    // white image.
    if (!CImageOperation().DrawBitmapFitWidth(&painter, QRect(QPoint(0, 0), rect.size()), id))
        return false;
    // Painting is ended before the comparison so the expected image holds everything drawn into
    // it.
    painter.end();
    // QImage equality is exact: a single differing pixel makes the bitmap count as not shown.
    return shot == expected;
}

// Adds nothing to AppFixture; each TEST_F below uses its window, simulated key api, Plug/Ctl
// controls and the log of shown messages.
class Window : public AppFixture {};

TEST_F(Window, WithoutAKeyOnlyTheProductTileReacts) {
    OpenWindow();
    ProductInfo* product = window->Product();
    EXPECT_EQ(window->StatusText(), "Device NOT Inserted");
    EXPECT_TRUE(Visible(product, ProductInfo::kIdInsertNotice));
    EXPECT_EQ(TextOf(product, ProductInfo::kIdInsertNotice), "Please insert your FIDO device.");
    for (int id : {ProductInfo::kIdModelName, ProductInfo::kIdFirmware, ProductInfo::kIdSerial,
                   ProductInfo::kIdPicture, ProductInfo::kIdCopy})
        EXPECT_FALSE(Visible(product, id)) << id;
    // Each tile paired with the bitmap it shows while no key is in; the product tile shows the
    // unknown-model picture rather than an off variant.
    const std::pair<int, UINT> offTiles[] = {{W::kIdTileFido, bmp::kTileFidoOff},
                                             {W::kIdTileHotp, bmp::kTileHotpOff},
                                             {W::kIdTileTotp, bmp::kTileTotpOff},
                                             {W::kIdTileFingerprint, bmp::kTileFingerprintOff},
                                             {W::kIdTileSettings, bmp::kTileSettingsOff},
                                             {W::kIdTileProduct, bmp::kTileModelUnknown}};
    for (const auto& [tile, bitmap] : offTiles) {
        EXPECT_EQ(window->TileBitmap(tile), bitmap) << tile;
        EXPECT_EQ(window->TileOverlay(tile), 0u) << tile;
        // Clicking a tile that is off must leave the window on the product page.
        ClickControl(window.get(), tile);
        EXPECT_EQ(window->CurrentPage(), W::kPageProduct) << tile;
    }
    EXPECT_TRUE(ShowsBitmap(window.get(), window->TileRect(W::kIdTileFido), bmp::kTileFidoOff));
    // None of the clicks on off tiles logged a message.
    EXPECT_TRUE(messages.empty());
    // A tile that is off does not light up under the pointer.
    QEvent enter(QEvent::Enter);
    // The Enter event goes straight to the tile widget, which stands for the pointer arriving
    // without moving the real mouse.
    QApplication::sendEvent(Control(window.get(), W::kIdTileFido), &enter);
    EXPECT_EQ(window->TileOverlay(W::kIdTileFido), 0u);
    // The system menu's about box.
    QString aboutTitle;
    // OnSysCommand blocks in the about box's modal loop; this zero-delay timer runs inside that
    // loop, records the title and accepts the box so the call returns. If no modal widget is
    // active, the title stays empty and the check below fails.
    QTimer::singleShot(0, [&] {
        if (QWidget* about = QApplication::activeModalWidget()) {
            aboutTitle = about->windowTitle();
            static_cast<QDialog*>(about)->accept();
        }
    });
    window->OnSysCommand(W::IDM_ABOUTBOX);
    EXPECT_EQ(aboutTitle, "About TokenWarden");
    // Enter and Escape leave the window open.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->IsShutDown());
}

// One model per case: label names the case and ends the serial; settings are appended to the
// simulated key's configuration; name is the expected model text, empty for an unknown model;
// fingerprint selects the bio profile and expects that tile on; hotp says whether the HOTP tile
// should be on.
struct ModelCase {
    const char* label;
    const char* settings;
    const char* name;
    UINT tileBitmap;
    UINT pageBitmap;
    bool fingerprint;
    bool hotp;
};

// Makes gtest print only the label of a failing case instead of the struct's raw bytes.
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.label;
}

class EachModel : public AppFixture, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(EachModel, ShowsItsTilesTextsAndPicture) {
    const ModelCase& c = GetParam();
    // Fingerprint keys drive their sensor through CTAP 2.1 bio enrolment.
    Plug("k", c.fingerprint ? "fido21-bio" : "fido21",
         std::string("pid=0xF801 iface=1 serial=SN-") + c.label + " firmware=2.7.19 " + c.settings);
    OpenWindow();
    // Asserted because every check below needs a connected key.
    ASSERT_TRUE(WaitConnected());
    uitest::Settle();
    ProductInfo* product = window->Product();
    // The connected status text is expected with exactly four leading spaces.
    EXPECT_EQ(window->StatusText(), "    Product Info");
    EXPECT_EQ(TextOf(product, ProductInfo::kIdModelName), QString::fromUtf8(c.name));
    EXPECT_EQ(TextOf(product, ProductInfo::kIdFirmware), "Firmware: 2.7.19");
    // The serial is shown behind "SN: "; the Basic case's key reports SN-Basic and so shows "SN:
    // SN-Basic".
    EXPECT_EQ(TextOf(product, ProductInfo::kIdSerial), QStringLiteral("SN: SN-") + c.label);
    EXPECT_FALSE(Visible(product, ProductInfo::kIdInsertNotice));
    EXPECT_TRUE(Visible(product, ProductInfo::kIdCopy));
    EXPECT_EQ(product->PictureBitmap(), c.pageBitmap);
    // The picture control's geometry is in the product page's coordinates, which matches the grab
    // of that page.
    EXPECT_TRUE(
        ShowsBitmap(product, Control(product, ProductInfo::kIdPicture)->geometry(), c.pageBitmap));
    EXPECT_EQ(window->TileBitmap(W::kIdTileProduct), c.tileBitmap);
    EXPECT_TRUE(ShowsBitmap(window.get(), window->TileRect(W::kIdTileProduct), c.tileBitmap));
    EXPECT_EQ(window->TileBitmap(W::kIdTileFido), bmp::kTileFidoOn);
    // Only TouchMax expects the HOTP tile off, although its settings are no different in kind from
    // Touch's.
    EXPECT_EQ(window->TileBitmap(W::kIdTileHotp), c.hotp ? bmp::kTileHotpOn : bmp::kTileHotpOff);
    EXPECT_EQ(window->TileBitmap(W::kIdTileTotp), bmp::kTileTotpOn);
    EXPECT_EQ(window->TileBitmap(W::kIdTileFingerprint),
              c.fingerprint ? bmp::kTileFingerprintOn : bmp::kTileFingerprintOff);
    EXPECT_EQ(window->TileBitmap(W::kIdTileSettings), bmp::kTileSettingsOn);

    // A tile that is on lights up under the pointer and goes back after.
    QWidget* fidoTile = Control(window.get(), W::kIdTileFido);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(fidoTile, &enter);
    // While hovered, an on tile's overlay is its "Shown" bitmap, and the grab must show it.
    EXPECT_EQ(window->TileOverlay(W::kIdTileFido), bmp::kTileFidoShown);
    EXPECT_TRUE(ShowsBitmap(window.get(), window->TileRect(W::kIdTileFido), bmp::kTileFidoShown));
    QApplication::sendEvent(fidoTile, &leave);
    EXPECT_EQ(window->TileOverlay(W::kIdTileFido), 0u);

    // The tiles that are on open their pages; the one shown carries its mark.
    ClickControl(window.get(), W::kIdTileSettings);
    EXPECT_EQ(window->CurrentPage(), W::kPageSettings);
    // The tile of the page now shown keeps the "Shown" overlay as its mark.
    EXPECT_EQ(window->TileOverlay(W::kIdTileSettings), bmp::kTileSettingsShown);
    EXPECT_TRUE(window->Settings()->isVisible());
    EXPECT_FALSE(product->isVisible());
    ClickControl(window.get(), W::kIdTileFingerprint);
    // Without a fingerprint sensor the tile is off, so the click leaves the settings page in
    // place.
    EXPECT_EQ(window->CurrentPage(), c.fingerprint ? W::kPageFingerprint : W::kPageSettings);
    ClickControl(window.get(), W::kIdTileHotp);
    if (c.hotp) {
        EXPECT_EQ(window->CurrentPage(), W::kPageHotp);
    } else {
        // Asserting exactly one message also proves that none of the earlier clicks logged
        // anything.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Tips");
        EXPECT_EQ(messages[0].text,
                  "HOTP function can be turned on by enabling \"OATH OTP\" option in "
                  "\"Settings\".");
    }
    ClickControl(window.get(), W::kIdTileProduct);
    EXPECT_EQ(window->CurrentPage(), W::kPageProduct);
}

// The name generator uses each label, so test names end in /Basic, /Ember and so on; labels must
// stay unique and valid in test names. Ember differs from Basic only in settings yet expects
// Basic's bitmaps; Slim and Cobalt use one bitmap for both tile and page; Slim's name holds a line
// break; Unknown expects an empty name, the unknown tile and Basic's page picture.
INSTANTIATE_TEST_SUITE_P(
    Models, EachModel,
    ::testing::Values(
        ModelCase{"Basic", "appearance=0x85010000", "Varnel Basic FIDO2 Key", bmp::kTileModelBasic,
                  bmp::kPageModelBasic, false, true},
        ModelCase{"Ember", "appearance=0x85011000 proVariant=1", "Varnel Ember FIDO2 Key",
                  bmp::kTileModelBasic, bmp::kPageModelBasic, false, true},
        ModelCase{"Wireless", "appearance=0x83092000", "Varnel Wireless FIDO2 Key",
                  bmp::kTileModelWireless, bmp::kPageModelWireless, false, true},
        ModelCase{"Quartz", "appearance=0x85030000", "Varnel Quartz FIDO2 Key",
                  bmp::kTileModelQuartz, bmp::kPageModelQuartz, false, true},
        ModelCase{"Slim", "appearance=0x850C3000", "Varnel Slim Series\n FIDO2 Key",
                  bmp::kModelSlim, bmp::kModelSlim, false, true},
        ModelCase{"Cobalt", "appearance=0x85091000", "Varnel Cobalt FIDO2 Key", bmp::kModelCobalt,
                  bmp::kModelCobalt, false, true},
        ModelCase{"Touch", "appearance=0x86011000 fingerprint=1", "Varnel Touch FIDO2 Key",
                  bmp::kTileModelTouch, bmp::kPageModelTouch, true, true},
        // This model has no HOTP keyboard, whatever it reports.
        ModelCase{"TouchMax", "appearance=0x86030000 fingerprint=1", "Varnel Touch Max FIDO2 Key",
                  bmp::kTileModelTouch, bmp::kPageModelTouch, true, false},
        ModelCase{"Unknown", "appearance=0x12345678", "", bmp::kTileModelUnknown,
                  bmp::kPageModelBasic, false, true}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.label); });

TEST_F(Window, CopyPutsTheSerialAloneOnTheClipboardAndCopiedStaysAfterTheLastCopy) {
    Plug("k", "fido21", "pid=0xF801 serial=TW-0042-SERIAL");
    OpenWindow();
    ASSERT_TRUE(WaitConnected());
    ProductInfo* product = window->Product();
    // Clearing first means the check below cannot pass on text left by an earlier test.
    QApplication::clipboard()->clear();
    ClickControl(product, ProductInfo::kIdCopy);
    EXPECT_EQ(QApplication::clipboard()->text(), "TW-0042-SERIAL");
    EXPECT_TRUE(Visible(product, ProductInfo::kIdCopied));
    EXPECT_EQ(qobject_cast<CButtonEx*>(Control(product, ProductInfo::kIdCopied))->text(), "Copied");
    auto* timer = product->findChild<QTimer*>(QStringLiteral("copiedTimer"));
    ASSERT_NE(timer, nullptr);
    // After 400 ms the second copy must leave more than 1300 ms on the timer, and the count check
    // that follows shows that no second timer was created.
    QTest::qWait(400);
    ClickControl(product, ProductInfo::kIdCopy);  // a second copy restarts the one timer
    EXPECT_GT(timer->remainingTime(), 1300);
    EXPECT_EQ(product->findChildren<QTimer*>(QStringLiteral("copiedTimer")).size(), 1);
    // The Copied button must hide by itself within 5 seconds of the last copy.
    ASSERT_TRUE(WaitUntil([&] { return !Visible(product, ProductInfo::kIdCopied); }, 5000));
}

TEST_F(Window, UnplugReturnsToTheFirstPageAndEveryPageClosesItsDialogsTopFirst) {
    Plug("k", "fido21-bio", "pid=0xF801 fingerprint=1");
    OpenWindow();
    ASSERT_TRUE(WaitConnected());
    ClickControl(window.get(), W::kIdTileFido);
    ASSERT_EQ(window->CurrentPage(), W::kPageFido);
    // The unplug must raise the device generation by exactly one (checked further down).
    const uint32_t generation = g_u4DevGeneration;

    // Modal dialogs on every page, each opened from inside the one before;
    // the fingerprint page has two, one over the other.
    OpenDialogs* owners[] = {&window->Fido()->Dialogs(),        &window->Hotp()->Dialogs(),
                             &window->Fingerprint()->Dialogs(), &window->Fingerprint()->Dialogs(),
                             &window->Settings()->Dialogs(),    &window->Totp()->Dialogs()};
    // Matches the six entries of owners; open(kDialogs) unplugs instead of opening a dialog.
    constexpr int kDialogs = 6;
    std::vector<int> closed;
    bool unplugged = false;
    // Each level builds a dialog, queues the next level to run inside this dialog's modal loop and
    // then runs it through its page's OpenDialogs, so all six dialogs are nested on the stack when
    // the innermost level unplugs the key.
    std::function<void(int)> open = [&](int i) {
        if (i == kDialogs) {
            EXPECT_EQ(Ctl("unplug k"), "ok");
            unplugged = true;
            return;
        }
        QDialog dialog(window.get());
        // Records each dialog's index as it finishes; the expected order 0,1,3,2,4,5 shows the
        // fingerprint page's two dialogs (2 under 3) closing top first.
        QObject::connect(&dialog, &QDialog::finished, [&closed, i] { closed.push_back(i); });
        QTimer::singleShot(0, [&open, i] { open(i + 1); });
        // A way out should the removal never come.
        QTimer::singleShot(15000, &dialog, &QDialog::reject);
        // Run receives the dialog and a callable that executes it, so the page's OpenDialogs
        // tracks the dialog while it is open.
        owners[i]->Run(&dialog, [&dialog] { return dialog.exec(); });
    };
    // Returns only after every nested level has returned, so closed is complete here.
    open(0);
    EXPECT_TRUE(unplugged);
    // Page by page in the window's order; within a page, top first.
    EXPECT_EQ(closed, (std::vector<int>{0, 1, 3, 2, 4, 5}));
    // The fingerprint page's owner is listed twice and so is checked twice; every page must be
    // left with no open dialogs.
    for (OpenDialogs* owner : owners) EXPECT_EQ(owner->Count(), 0);
    ASSERT_TRUE(WaitDisconnected());
    EXPECT_EQ(g_u4DevGeneration, generation + 1);
    EXPECT_EQ(window->CurrentPage(), W::kPageProduct);
    EXPECT_TRUE(window->Product()->isVisible());
    EXPECT_FALSE(window->Fido()->isVisible());
    EXPECT_EQ(window->StatusText(), "Device NOT Inserted");
    EXPECT_TRUE(Visible(window->Product(), ProductInfo::kIdInsertNotice));
    EXPECT_FALSE(Visible(window->Product(), ProductInfo::kIdCopy));
    EXPECT_EQ(window->TileBitmap(W::kIdTileFido), bmp::kTileFidoOff);
    EXPECT_EQ(window->TileOverlay(W::kIdTileFido), 0u);
}

TEST_F(Window, TwoKeysWarnOnceAndAThirdKeyWarnsAgain) {
    Plug("a", "fido21", "pid=0xF801 iface=1");
    Plug("b", "fido21", "pid=0xF802 iface=1");
    OpenWindow();
    // The first warning may come on any scan pass, so the test waits for it rather than checking
    // at once.
    ASSERT_TRUE(WaitUntil([&] { return MessagesWith(kOneKey) == 1; }));
    // The warning is logged as a MessageBox with the title "Warning".
    EXPECT_EQ(messages.back().dialog, "MessageBox");
    EXPECT_EQ(messages.back().title, "Warning");
    ASSERT_TRUE(WaitConnected());
    QTest::qWait(800);  // more passes over the same two keys
    EXPECT_EQ(MessagesWith(kOneKey), 1);
    // A different set of keys must warn again: the count must reach 2 and still be 2 after another
    // 500 ms.
    Plug("c", "fido21", "pid=0xF803 iface=1");
    ASSERT_TRUE(WaitUntil([&] { return MessagesWith(kOneKey) == 2; }));
    QTest::qWait(500);
    EXPECT_EQ(MessagesWith(kOneKey), 2);
}

TEST_F(Window, ARefusedFidoInterfaceShowsTheNoticeOnceAndKeepsOtpUsable) {
    // One key, two interfaces: FIDO on 1 (refused), keyboard and OTP on 0.
    Plug("f", "fido21", "pid=0xFC01 iface=1 serial=TWO-SIDED");
    Plug("o", "feature21", "pid=0xFC01 iface=0 serial=TWO-SIDED");
    // The FIDO interface is refused before the window opens, so its very first connection attempt
    // fails.
    ASSERT_EQ(Ctl("deny f"), "ok");
    OpenWindow();
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(WaitUntil([&] { return window->NoAdminShown(); }));
    // Exactly one notice, of kind CSystemTips, naming hidraw and saying OTP remains available.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].dialog, "CSystemTips");
    EXPECT_TRUE(messages[0].text.contains("hidraw")) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("OTP functions remain available"));

    QTest::qWait(1200);  // no loop: no second notice, no new connection
    EXPECT_EQ(messages.size(), 1u);
    // Each interface path is connected exactly once, so the refusal is not retried and the OTP
    // side is not reconnected.
    EXPECT_EQ(api.ConnectsOf(PathOf("f", "fc01", 1)), 1);
    EXPECT_EQ(api.ConnectsOf(PathOf("o", "fc01", 0)), 1);

    // The device path is read with its length field; the device held is the OTP interface.
    EXPECT_EQ(std::string(g_blkDevInfo.m_szDevPath, g_blkDevInfo.m_u4DevPathLen),
              PathOf("o", "fc01", 0));
    EXPECT_EQ(window->TileBitmap(W::kIdTileFido), bmp::kTileFidoOff);
    EXPECT_EQ(window->TileBitmap(W::kIdTileHotp), bmp::kTileHotpOn);
    EXPECT_EQ(TextOf(window->Product(), ProductInfo::kIdSerial), "SN: TWO-SIDED");
    // OTP is reachable: its page opens and the key answers on the handle.
    ClickControl(window.get(), W::kIdTileHotp);
    EXPECT_EQ(window->CurrentPage(), W::kPageHotp);
    DevInfoBlock info{};
    // A zero result shows the key answers on the handle that is held.
    EXPECT_EQ(FidoGetDevInfo(g_hDevice, &info), 0u);
    // The FIDO tile tells why it is off, when asked.
    ClickControl(window.get(), W::kIdTileFido);
    // Clicking the off FIDO tile logs a second CSystemTips notice and stays on the HOTP page.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].dialog, "CSystemTips");
    EXPECT_EQ(window->CurrentPage(), W::kPageHotp);
}

TEST_F(Window, ClosingWhileConnectedJoinsTheThreadsAndClosesTheHandleOnce) {
    Plug("k", "fido21", "pid=0xF801");
    OpenWindow();
    ASSERT_TRUE(WaitConnected());
    // Kept because closing resets g_hDevice to 0.
    const uint32_t handle = g_hDevice;
    // Alt+F4 reaches the close, as the close button and the system menu do.
    QTest::keyClick(window.get(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(window->IsShutDown());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(g_hDevice, 0u);
    const auto closes = api.Disconnects();
    // Exactly one entry for that one handle, with a single recorded close.
    EXPECT_EQ(closes, (std::map<uint32_t, std::vector<uint32_t>>{{handle, {0}}}));
    // Preset to 1 so that reading 0 proves the call wrote it.
    uint32_t present = 1;
    EXPECT_EQ(FidoHIDCheckState(handle, &present), 0u);
    EXPECT_EQ(present, 0u);  // really closed
    // Destroying the window must not close the handle again: the record of closes stays as it was.
    window.reset();
    EXPECT_EQ(api.Disconnects(), closes);
}

TEST_F(Window, AQuitStateFromTheConnectThreadClosesAfterItsSendReturns) {
    OpenWindow();
    // Built on the GUI thread and captured by the sender thread.
    const tw::WindowHandle handle(window.get());
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        tw::SendWindowMessage(handle, WM_DEVICE_STATE, DEVICE_STATE_QUIT, 0);
        returned = true;
    });
    // Waits for both the send's return and the shutdown; joining only afterwards keeps the thread
    // from being destroyed while still joinable.
    ASSERT_TRUE(WaitUntil([&] { return returned && window->IsShutDown(); }));
    sender.join();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Window, AnArrivalHandedOverIsTheWindowsOwnCopyWhateverItsSenderDoesAfter) {
    Plug("k", "fido21", "pid=0xF801 serial=TW-READ-FIRST");
    OpenWindow();
    ASSERT_TRUE(WaitConnected());
    const uint32_t generation = g_u4DevGeneration;
    DeviceSnapshot read;
    read.handle = g_hDevice;
    read.info = g_blkDevInfo;
    const char serial[] = "TW-HANDED-OVER";
    // Copied without a terminator; the length field, 14 for this serial, carries the size.
    std::memcpy(read.info.m_szDevSn, serial, sizeof(serial) - 1);
    read.info.m_u4DevSnLen = sizeof(serial) - 1;
    // The sender reuses its copy and then frees it before the window runs.
    const tw::WindowHandle target(window.get());
    std::thread sender([&] {
        // The sender posts its own copy, then wipes it; the window must still show the values it
        // had at the time of posting.
        DeviceSnapshot snapshot = read;
        tw::PostWindowMessage(
            target, tw::WindowMessage::Carrying(WM_DEVICE_STATE, DEVICE_STATE_CONNECTED, snapshot));
        std::memset(&snapshot.info, 0, sizeof(snapshot.info));
        snapshot.handle = 0;
    });
    // The GUI thread is blocked in join while the thread posts and wipes, so the window handles
    // the message only after its sender's copy is wiped.
    sender.join();
    // A changed generation shows that the arrival was handled.
    ASSERT_TRUE(WaitUntil([&] { return g_u4DevGeneration != generation; }));
    EXPECT_EQ(g_hDevice, read.handle);
    EXPECT_EQ(std::string(g_blkDevInfo.m_szDevSn, g_blkDevInfo.m_u4DevSnLen), serial);
    EXPECT_EQ(TextOf(window->Product(), ProductInfo::kIdSerial), "SN: TW-HANDED-OVER");
}

TEST_F(Window, TheCaptionDragsMinimisesAndCloses) {
    OpenWindow();
    // A known position makes the later offset checks exact.
    window->move(100, 100);
    uitest::Settle();
    const QPoint start = window->pos();
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, from);
        // The move is built by hand so it carries the left button as held, with a global position
        // from mapToGlobal.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), window->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &move);
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, to);
    };
    drag(QPoint(300, 20), QPoint(340, 50));
    // A drag from y 20 moves the window by the pointer's change, (40, 30).
    EXPECT_EQ(window->pos(), start + QPoint(40, 30));
    drag(QPoint(300, 48), QPoint(340, 90));  // below the band nothing moves
    EXPECT_EQ(window->pos(), start + QPoint(40, 30));

    uitest::HoverAt(window.get(), window->CloseRect().center());
    // While hovered, the close button shows its hover bitmap.
    EXPECT_TRUE(ShowsBitmap(window.get(), window->CloseRect(), bmp::kCloseHover));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
                      window->MinimiseRect().center());
    // Minimising is awaited for up to 3 seconds rather than checked at once.
    ASSERT_TRUE(WaitUntil([&] { return window->isMinimized(); }, 3000));
    // The window is restored so the close button can be clicked.
    window->showNormal();
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, window->CloseRect().center());
    // A click on the close button shuts the window down, as Alt+F4 does.
    ASSERT_TRUE(WaitUntil([&] { return window->IsShutDown(); }, 3000));
}

}  // namespace
