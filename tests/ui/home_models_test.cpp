// The rules behind the home page and the root window that live in C++: the first window size,
// the game introduction address, which addresses reach the system browser, the update dialog's
// contents, right-to-left languages, the level display and the zoom and width buttons.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/app_window.h"
#include "ui/board_layout.h"
#include "ui/game_controller.h"
#include "ui/home_controller.h"
#include "ui/mine_board_item.h"
#include "ui/ui_texts.h"
#include "ui_harness.h"

namespace zelvar {
namespace {

// The expected widths follow a 480:900 shape cut to whole pixels: 773 high gives 412.27, so 412,
// and 740 gives 394.67, so 394. At 500 high the shape would give only 266, and the 360 minimum
// takes over.
TEST(RootWindow, FirstSizeFitsTheAvailableArea) {
    struct Case {
        QRect area;
        QSize expected;
    };
    const Case cases[] = {
        // A 1280 × 800 screen less a 27-pixel panel: the whole page, counters included, fits.
        {QRect(0, 27, 1280, 773), QSize(412, 773)},
        {QRect(0, 0, 1366, 740), QSize(394, 740)},
        // Tall screens get the portrait shape at its full size.
        {QRect(0, 0, 1920, 1050), QSize(480, 900)},
        // A screen too small for the minimum: never larger than the area.
        {QRect(0, 0, 300, 350), QSize(300, 350)},
        // Short and wide: the height decides, the width keeps a usable minimum.
        {QRect(0, 0, 1024, 500), QSize(360, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.area.width() << "x" << c.area.height());
        const QSize size = initialWindowSize(c.area);
        EXPECT_EQ(size, c.expected);
        EXPECT_LE(size.width(), c.area.width());
        EXPECT_LE(size.height(), c.area.height());
        EXPECT_GT(size.height(), size.width()) << "portrait where it fits";
        // The minimum must not exceed the first size, even on the 300 × 350 area, or the window
        // would be forced larger than the screen allows.
        const QSize minimum = minimumWindowSize(c.area);
        EXPECT_LE(minimum.width(), size.width());
        EXPECT_LE(minimum.height(), size.height());
    }
}

// An empty code leads to the English folder, and the Macau, Taiwan and Hant codes share one
// Traditional Chinese folder, while plain zh keeps its own. Folder names are lower case, so pt_BR
// becomes pt_br.
TEST(HomePage, GameIntroductionAddress) {
    const struct {
        const char* code;
        const char* folder;
    } folders[] = {{"", "en/"},   {"zh_MO", "zh_hant/"}, {"zh_TW", "zh_hant/"}, {"zh_Hant", "zh_hant/"},
                   {"de", "de/"}, {"pt_BR", "pt_br/"},   {"zh", "zh/"}};
    for (const auto& f : folders)
        EXPECT_EQ(HomeController::gameIntroPath(QString::fromLatin1(f.code)), QString::fromLatin1(f.folder)) << f.code;
    // One base address ends in a slash and the other does not; both must be joined to the folder
    // with exactly one.
    EXPECT_EQ(HomeController::gameIntroUrlFor(QStringLiteral("https://zelvar.app/"), QStringLiteral("pt_BR")),
              QUrl(QStringLiteral("https://zelvar.app/pt_br/rules.html")));
    EXPECT_EQ(HomeController::gameIntroUrlFor(QStringLiteral("http://localhost:8080/site"), QString()),
              QUrl(QStringLiteral("http://localhost:8080/site/en/rules.html")));
}

// QUrl lower-cases the scheme, so HTTP passes. An address without a scheme and one with a scheme
// but no host are both refused, as are the schemes that would open files, shares or mail.
TEST(HomePage, OnlyWebAddressesReachTheSystem) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://zelvar.app/download", true},
        {"HTTP://zelvar.app/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b.c", false},
        {"zelvar.app/download", false},
        {"https://", false},
        {"", false},
        {"smb://host/share", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeController::isWebAddress(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST(HomePage, UpdateDialogModelPicksTheChangeLog) {
    VersionInfo v;
    v.latestVersion = QStringLiteral("2.1.0");
    v.latestBuild = 42;
    v.downloadUrl = QStringLiteral("https://zelvar.app/download");
    v.changelog = {{QStringLiteral("zh"), QStringLiteral("中文")}, {QStringLiteral("en"), QStringLiteral("English")}};
    const UpdateCheckResult optional{v, UpdateStatus::available};
    // The running version is shown as passed in, while the latest is put together from version and
    // build: 2.1.0 and 42 give 2.1.0+42.
    QVariantMap m = HomeController::dialogModel(optional, QStringLiteral("1.0.0+41"), QStringLiteral("fr"));
    EXPECT_FALSE(m["required"].toBool());
    EXPECT_EQ(m["currentVersion"].toString(), QStringLiteral("1.0.0+41"));
    EXPECT_EQ(m["latestVersion"].toString(), QStringLiteral("2.1.0+42"));
    EXPECT_EQ(m["latestBuild"].toInt(), 42);
    // The log holds both zh and en, so this pins the order of the fallback and not merely that
    // there is one.
    EXPECT_EQ(m["changelog"].toString(), QStringLiteral("中文")) << "French falls back to zh first";
    EXPECT_EQ(HomeController::dialogModel(optional, {}, QStringLiteral("en"))["changelog"].toString(),
              QStringLiteral("English"));
    v.changelog.clear();
    m = HomeController::dialogModel(UpdateCheckResult{v, UpdateStatus::required}, {}, QStringLiteral("en"));
    EXPECT_TRUE(m["required"].toBool());
    EXPECT_TRUE(m["changelog"].toString().isEmpty()) << "no change log, no section";
}

// Only the language part decides, whether a region follows an underscore or a hyphen. Both iw and
// he stand for Hebrew, the first being the older code.
TEST(HomePage, RightToLeftLanguages) {
    for (const char* code : {"ar", "fa", "iw", "he", "ps", "ar_EG", "fa-IR"})
        EXPECT_TRUE(UiTexts::isRightToLeftLanguage(QString::fromLatin1(code))) << code;
    for (const char* code : {"en", "zh", "zh_Hant", "de", "", "pt_BR", "hi"})
        EXPECT_FALSE(UiTexts::isRightToLeftLanguage(QString::fromLatin1(code))) << code;
}

TEST(GamePage, LevelDisplayAndBoardButtons) {
    // Levels from 0 up are shown plus one, so 98 reads 99. Negative levels count up towards zero
    // and are shown plus 16: -15 reads 1 and -1 reads 15.
    const int levels[][2] = {{0, 1}, {1, 2}, {98, 99}, {-15, 1}, {-14, 2}, {-1, 15}};
    for (const auto& l : levels) EXPECT_EQ(GameController::displayLevel(l[0]), l[1]) << l[0];

    // Zoom buttons: ±0.1 within 0.1 … 6, 0 restores the fit scale.
    EXPECT_DOUBLE_EQ(zoomedBoardScale(1.0, 0.1, 1.64), 1.1);
    // 5.95 + 0.1 would be 6.05, and below 0.15 - 0.1 would be 0.05, so both stop at the limits.
    EXPECT_DOUBLE_EQ(zoomedBoardScale(5.95, 0.1, 1.64), 6.0);
    EXPECT_DOUBLE_EQ(zoomedBoardScale(0.15, -0.1, 1.64), 0.1);
    EXPECT_DOUBLE_EQ(zoomedBoardScale(3.0, 0, 1.64), 1.64);
    double s = 1.0;
    // Each result is fed back in as the next starting scale, as repeated presses do, so any
    // rounding error would build up over the seven steps.
    for (int i = 0; i < 7; ++i) s = zoomedBoardScale(s, 0.1, 1);
    EXPECT_DOUBLE_EQ(s, 1.7) << "steps do not drift";

    // Width buttons: +50 up to the longer window side (truncated), -50 down to 400.
    EXPECT_EQ(adjustedBoardWidth(600, 50, 1280.7, 720), 650);
    // 1310 is past the longer side of 1280.7, which is cut to 1280. In the next case 370 is raised
    // to 400.
    EXPECT_EQ(adjustedBoardWidth(1260, 50, 1280.7, 720), 1280);
    EXPECT_EQ(adjustedBoardWidth(420, -50, 1280, 720), 400);
    EXPECT_EQ(adjustedBoardWidth(700, -50, 1280, 720), 650);

    // Zooming keeps the point under the pointer in place, within the content.
    const ScrollPosition p = scrollForZoom(100, 200, 50, 50, 1.0, 2.0, 2000, 4000, 400, 800);
    // The content point under the pointer is 100 + 50 = 150; at twice the scale it lies at 300,
    // and taking off the pointer's 50 leaves 250. Vertically, (200 + 50) × 2 - 50 = 450.
    EXPECT_DOUBLE_EQ(p.x, 250);
    EXPECT_DOUBLE_EQ(p.y, 450);
    const ScrollPosition edge = scrollForZoom(0, 0, 0, 0, 2.0, 1.0, 500, 900, 400, 800);
    EXPECT_DOUBLE_EQ(edge.x, 0);
    EXPECT_DOUBLE_EQ(edge.y, 0);
    const ScrollPosition clamped = scrollForZoom(900, 0, 0, 0, 1.0, 0.5, 800, 900, 400, 800);
    // Halving the scale would scroll to 450, but content 800 wide in a view of 400 can scroll no
    // further than 400.
    EXPECT_DOUBLE_EQ(clamped.x, 400) << "never beyond the content's end";
    EXPECT_DOUBLE_EQ(clampBoardScale(9), 6);
    EXPECT_DOUBLE_EQ(clampBoardScale(0.01), 0.1);
}

// The clock is moved 83000 ms between the first click and the one that ends the game, so the text
// must read 83 padded to three digits. Each click is a coroutine, and waitFor() runs it to its end
// before the next step.
TEST(ResultDialog, TimeShowsTheCountersThreeDigits) {
    testing::UiHarness h;
    h.newGame(false);
    QCoro::waitFor(h.game().handleCellClick(0, 0, false, false));
    h.advance(83000);
    QCoro::waitFor(h.game().handleCellClick(15, 29, false, false));
    // Stops the test here if the second click did not end the game, since the result checks below
    // would then mean nothing.
    ASSERT_EQ(h.game().gameState(), 2);
    const QVariantMap info = h.controller()->resultInfo();
    EXPECT_EQ(info["durationText"].toString(), QStringLiteral("083s"));
    EXPECT_EQ(info["displayLevel"].toInt(), 1);
    EXPECT_EQ(info["nextDisplayLevel"].toInt(), 2);
}

// Each kind is numbered from its own count: with 3 and 2 stored, the next names carry 4 and 3. One
// shared count would give 6 for the first.
TEST(HomePage, NamesCountOrdinaryAndNewbieBattlefrontsApart) {
    testing::UiHarness h;
    h.newGame(false);
    h.storeBattlefronts(3, 2, 1);
    h.makeHome();
    HomeController& home = *h.home();
    QSignalSpy opened(&home, &HomeController::openGamePage);
    home.handleNewBattle();
    home.handleNewbie();
    // The signals may arrive only after queued work, so events are pumped until both are in. The
    // limit of 100 rounds makes a missing signal fail the test instead of hanging it.
    for (int i = 0; i < 100 && opened.size() < 2; ++i) QCoreApplication::processEvents();
    // Must be an ASSERT, because the lines below index both entries. They also rely on the order
    // of the two calls above: the ordinary battle first, the newbie one second.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0][2].toString(), QStringLiteral("Battlefront 4"));
    EXPECT_FALSE(opened[0][1].toBool());
    EXPECT_EQ(opened[1][2].toString(), h.texts()->newbieBattlefrontName(3));
    EXPECT_TRUE(opened[1][1].toBool());
    EXPECT_FALSE(opened[1][0].toBool()) << "not a replay";
}

TEST(HomePage, UpdateCheckWaitsThreeSecondsAndHonoursTheSkippedBuild) {
    testing::UiHarness h;
    h.newGame(false);
    struct Case {
        const char* status;
        int latest, min;
        int skipped;  // -1: none
        bool dialog;
        bool required;
    };
    // Skipping build 2 silences it even when it is required, but build 3 still brings up the
    // dialog. Being up to date or getting an error shows nothing.
    const Case cases[] = {
        {"available", 2, 0, -1, true, false}, {"required", 2, 2, -1, true, true},   {"required", 2, 2, 2, false, false},
        {"available", 3, 0, 2, true, false},  {"upToDate", 1, 0, -1, false, false}, {"error", 0, 0, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.status << " latest " << c.latest << " skipped " << c.skipped);
        h.makeHome(QString::fromLatin1(c.status), c.latest, c.min);
        HomeController& home = *h.home();
        // The skipped build has to be stored before the page starts, as the check later compares
        // against it.
        if (c.skipped >= 0) h.setSkippedVersion(c.skipped);
        QSignalSpy shown(&home, &HomeController::updateAvailable);
        home.startAfterFirstFrame(nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(h.registrations(), 1) << "registration starts with the first frame";
        EXPECT_EQ(h.updateChecks(), 0) << "the check waits";
        // 2999 ms and then 1 more pin the wait to exactly three seconds: a shorter one fails the
        // first check, a longer one the second.
        h.advance(2999);
        EXPECT_EQ(h.updateChecks(), 0);
        h.advance(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(h.updateChecks(), 1);
        EXPECT_EQ(shown.size(), c.dialog ? 1 : 0);
        if (c.dialog) {
            EXPECT_EQ(shown[0][0].toMap()["required"].toBool(), c.required);
        }
        // A second call on the same page must not register again. The count is back at 1 in every
        // case because each one makes a new home page.
        home.startAfterFirstFrame(nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(h.registrations(), 1) << "once per page";
    }
}

}  // namespace
}  // namespace zelvar

namespace zelvar {
namespace {

// A new player's first click often lands on the board's middle, which on 16 columns is the
// line between two cells. Every press inside the board must land on a cell.
TEST(MineBoard, EveryPressInsideTheBoardActsOnACell) {
    MineBoardItem board;
    board.setCellSize(25);  // step 26: cell k spans 1 + 26k … 26 + 26k, its line follows
    struct Case {
        double x, y;
        QPoint cell;
    } const cases[] = {
        {1, 1, {0, 0}},           {25.9, 1, {0, 0}},   {26.2, 1, {0, 0}},  // the line's left half
        {26.6, 1, {1, 0}},        {0, 0, {0, 0}},                          // the frame
        {208.5, 390.5, {8, 15}},  {208, 390, {7, 14}},                     // the middle lines
        {416.5, 780.5, {15, 29}},                                          // the last pixel
        {417, 10, {-1, -1}},      {10, 782, {-1, -1}}, {-0.5, 3, {-1, -1}},
    };
    for (const Case& c : cases) EXPECT_EQ(board.cellAtPosition({c.x, c.y}), c.cell) << c.x << "," << c.y;
    // Zoomed: the same cells at twice the distance.
    board.setZoom(2);
    // Halved, this is 208.5, 390.5, the same middle point as in the table; 415, 779 becomes 207.5,
    // 389.5, one cell back in both directions.
    EXPECT_EQ(board.cellAtPosition({417, 781}), QPoint(8, 15));
    EXPECT_EQ(board.cellAtPosition({415, 779}), QPoint(7, 14));
    // Every pixel of the board in both orientations lands on a cell.
    for (int columns : {16, 30}) {
        board.setColumns(columns);
        board.setRows(columns == 16 ? 30 : 16);
        board.setZoom(1.37);
        // boardWidth() is unscaled, so the zoom is multiplied in here. The odd factor 1.37 puts
        // the samples at uneven places on cells and lines, and the ASSERT ends the test at the
        // first miss instead of printing thousands.
        for (double x = 0; x < board.boardWidth() * 1.37; x += 0.5)
            for (double y = 0; y < board.boardHeight() * 1.37; y += 7.25)
                ASSERT_GE(board.cellAtPosition({x, y}).x(), 0) << x << "," << y;
    }
}

}  // namespace
}  // namespace zelvar
