// The product page from the device information alone: firmware lines, the
// serial bounded by its length field, the model tables.
#include <gtest/gtest.h>

#include <cstring>

#include "UiTestSupport.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/ProductInfo.h"
#include "app/pages/ProductModels.h"
#include "ui/BitmapIds.h"
#include "ui/CXColorStatic.h"
#include "ui/ControlId.h"

namespace {

class ProductPage : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::EnsureApp();
        // Zeroing the global block first keeps device details left by an earlier test from
        // reaching this page.
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
        host = uitest::MakeHost(500, 450);
        page = new ProductInfo(host);
        page->Create();
        page->show();
    }
    void TearDown() override {
        delete host;
        // Zeroed again so that tests run after this one find no device left in the global block.
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
    }
    // Only the path length, appearance and firmware are set here; any other field, such as the
    // serial, keeps what the test wrote before calling.
    void Present(uint32_t appearance, uint32_t firmware) {
        // Any non-zero path length serves; the absent test clears it with the rest of the block.
        g_blkDevInfo.m_u4DevPathLen = 5;
        g_blkDevInfo.m_u4Appearance = appearance;
        g_blkDevInfo.m_u4FwVersion = firmware;
        page->RefreshInfo();
        uitest::Settle();
    }
    CXColorStatic* Label(int id) { return tw::GetDlgItem<CXColorStatic>(page, id); }

    QWidget* host;
    ProductInfo* page;
};

TEST_F(ProductPage, FirmwareLineByVersionAndModel) {
    struct Case {
        uint32_t appearance, firmware;
        const char* text;  // null: no firmware line
    } cases[] = {
        {0x85010000, 0x010203, "Firmware: 1.2.3"},
        {0xFFFF1001, 0, "Firmware: 2.1.1"},  // a key through a card reader
        {0xFFFF1001, 0x020000, "Firmware: 2.0.0"},
        {0x85010000, 0, nullptr},
    };
    for (const Case& c : cases) {
        Present(c.appearance, c.firmware);
        CXColorStatic* firmware = Label(ProductInfo::kIdFirmware);
        // A firmware line is shown exactly when the case expects text; a failure prints the
        // appearance in hex.
        EXPECT_EQ(firmware->isVisible(), c.text != nullptr) << std::hex << c.appearance;
        if (c.text) {
            EXPECT_EQ(firmware->GetWindowText(), c.text);
        }
    }
}

TEST_F(ProductPage, TheSerialIsBoundedByItsLengthField) {
    // The whole serial field is filled with 'S' and has no terminator, so only the length field
    // can end the read.
    std::memset(g_blkDevInfo.m_szDevSn, 'S', sizeof(g_blkDevInfo.m_szDevSn));  // no terminator
    std::memcpy(g_blkDevInfo.m_szDevSn, "AB12", 4);
    g_blkDevInfo.m_u4DevSnLen = 4;
    Present(0x85010000, 0x010000);
    EXPECT_EQ(Label(ProductInfo::kIdSerial)->GetWindowText(), "SN: AB12");
    EXPECT_EQ(page->SerialNumber(), "AB12");
    // A length beyond the field stops at the field's end, not past it.
    g_blkDevInfo.m_u4DevSnLen = 4000;
    Present(0x85010000, 0x010000);
    // The expected text is 32 characters, the 4 copied plus 28 of fill, so a length of 4000 is cut
    // to the field's size.
    EXPECT_EQ(page->SerialNumber(), "AB12" + QString(28, 'S'));
}

TEST_F(ProductPage, AbsentShowsOnlyTheInvitation) {
    Present(0x85010000, 0x010000);
    EXPECT_TRUE(page->IsPresent());
    std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
    // UpdatePresence is called here rather than RefreshInfo; the block is already all zero.
    page->UpdatePresence();
    EXPECT_FALSE(page->IsPresent());
    EXPECT_TRUE(Label(ProductInfo::kIdInsertNotice)->isVisible());
    // None of these five controls may be visible without a device; a failure prints the failing
    // id.
    for (int id : {ProductInfo::kIdModelName, ProductInfo::kIdFirmware, ProductInfo::kIdSerial,
                   ProductInfo::kIdPicture, ProductInfo::kIdCopy})
        EXPECT_FALSE(tw::GetDlgItem(page, id)->isVisible()) << id;
    EXPECT_EQ(page->PictureBitmap(), 0u);
}

TEST(ProductModels, TheCardAndUnknownCodes) {
    const ProductModel card = LookUpProductModel(0xFFFF1001, false);
    EXPECT_EQ(card.name, "Varnel Card FIDO2 Key");
    EXPECT_EQ(card.tileBitmap, bmp::kModelCard);
    EXPECT_EQ(card.pageBitmap, bmp::kModelCard);
    // Code 0 gives an empty name and bitmaps that differ between the tile and the page, unlike the
    // card code above.
    const ProductModel none = LookUpProductModel(0, true);
    EXPECT_TRUE(none.name.isEmpty());
    EXPECT_EQ(none.tileBitmap, bmp::kTileModelUnknown);
    EXPECT_EQ(none.pageBitmap, bmp::kPageModelBasic);
}

}  // namespace
