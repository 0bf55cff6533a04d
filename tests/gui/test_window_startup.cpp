// Start-up of the main window: first start, texts and layout, icon, lock refusal, close guard,
// and the posting operations that background threads use.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>

#include <thread>

#include "app_gui/app_icon.hpp"
#include "app_gui/build_info.hpp"
#include "gui_test_support.hpp"

namespace tessel::test {
namespace {

// Checks the main window from start-up to closing: what it restores and writes, its texts,
// geometry and colours, the instance lock, and calls posted by another thread. Except for the icon
// data test, every test makes its own GuiHarness, puts any files or port into it, and only then
// calls start(), which returns the controller whose widgets are read. The harness records message
// boxes, questions, opened addresses and immediate exits, so these can be checked as plain lists
// and counts. Posted calls and timers take effect only while events run, which is why
// run_events_for stands before such checks.
TEST(WindowStartup, FirstStartWithoutSettingsFileWritesNothing) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();

    EXPECT_TRUE(QDir(harness.settings_folder()).exists()) << "the settings folder is created";
    EXPECT_FALSE(harness.config_exists()) << "nothing is written at a first start";
    EXPECT_EQ(app.mobile_var.get(), "");
    EXPECT_EQ(app.mobile_entry->text(), "");
    EXPECT_TRUE(app.mobile_entry->isReadOnly());
    EXPECT_FALSE(app.search_personal_var.get());
    EXPECT_FALSE(app.search_checkbox->isChecked());
    EXPECT_EQ(app.status_label->text(), "等待选择数据文件");
    EXPECT_EQ(app.file_entry->text(), "");
    EXPECT_EQ(app.start_btn->text(), "开始查询");
    EXPECT_TRUE(app.start_btn->isEnabled());
    EXPECT_FALSE(app.save_btn->isEnabled());
    EXPECT_TRUE(app.update_btn->isEnabled());
    EXPECT_TRUE(app.site_btn->isEnabled());
    EXPECT_EQ(app.progress_label->text(), "进度：0 / 1");
    EXPECT_EQ(app.estimate_label->text(), "预计完成：--");
    // With nobody loaded the maximum is 1 and not 0, because a QProgressBar whose range is 0 to 0
    // shows a busy indicator instead of an empty bar.
    EXPECT_EQ(app.progress_bar->maximum(), 1);
    EXPECT_EQ(app.progress_bar->value(), 0);
    EXPECT_FALSE(app.temp_output_path.has_value());
    EXPECT_EQ(app.config_path, harness.config_path());
    EXPECT_TRUE(harness.messages.empty());
}

TEST(WindowStartup, SettingsFolderThatCannotBeMadeIsNamedInTheStatus) {
    GuiHarness harness;
    // A plain file already at the folder's path makes creating the folder fail, without any need
    // to change access rights.
    write_text_file(harness.settings_folder(), "a file where the folder should be");
    gui::AnalyzerApp& app = harness.start();
    EXPECT_EQ(app.status_label->text(),
              QStringLiteral("无法创建设置文件夹：") + harness.settings_folder());

    // The window is still usable after the failure. Changing an option makes it write the
    // settings, and that second failure replaces the first text in the status; only its fixed
    // beginning is compared.
    app.search_checkbox->click();
    EXPECT_TRUE(app.status_label->text().startsWith("设置文件出错："))
        << app.status_label->text().toStdString();
}

TEST(WindowStartup, StartWithSettingsFileRestoresChoicesWithoutRewriting) {
    GuiHarness harness;
    const QString workbook = harness.scratch("persons.xlsx");
    write_person_workbook(workbook, 4);
    // The exact text matters, since the file is compared with this string again at the end.
    const std::string settings =
        "[login]\nmobile = 13800001111\n\n[query]\n"
        "search_personal_info = True\n\n[paths]\ninput_file = " +
        workbook.toStdString() + "\n\n";
    harness.write_config(settings);

    gui::AnalyzerApp& app = harness.start();
    EXPECT_EQ(app.mobile_entry->text(), "13800001111");
    EXPECT_TRUE(app.search_checkbox->isChecked());
    EXPECT_EQ(app.file_entry->text(), workbook);
    // The count comes from the workbook named in the settings, which was written with 4 persons,
    // so the file is read during the start and the progress begins at 0 / 4.
    EXPECT_EQ(app.person_count, 4);
    EXPECT_EQ(app.status_label->text(), "检测到 4 人，准备运行");
    EXPECT_EQ(app.progress_label->text(), "进度：0 / 4");
    // Filling the widgets from the file must not count as a change by the user, or the start would
    // write the settings back in its own form.
    EXPECT_EQ(harness.read_config(), settings);
}

TEST(WindowStartup, TitleSizeIconAndEveryTextInLayoutOrder) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    QWidget& window = harness.window();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quarvel-医保数据查询助手（") +
                                        QString::fromUtf8(gui::SUPPORT_PHONE) + "）");
    EXPECT_EQ(window.size(), QSize(910, 740));
    ASSERT_TRUE(app.icon_image.has_value());
    EXPECT_FALSE(window.windowIcon().isNull());

    QStringList labels;
    // findChildren walks the tree of parents and children, so the list follows the order in which
    // widgets were added to their parents and not their position on the screen. Adding a label, or
    // creating one earlier, changes the expected list.
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        labels << label->text();
    }
    const QStringList expected = {
        "Quarvel-医保数据查询助手",
        "选择 Excel 数据源，确认后一键运行；进度与结果会实时反馈，执行成功后可自定保存路径。",
        "数据来源 Excel：",
        "登录手机号：",
        "并行查询",
        "进度：0 / 1",
        "预计完成：--",
        "信息输出",
        "等待选择数据文件",
        "",
        "提示：",
        "1. 预计完成时间会受网站当前的响应速度影响，会有波动。",
        "2. 导入的 Excel 表头要一行，必须包含姓名、身份证号、手机号、住址等字段（表头必须有，"
        "身份证号除外字段非必填）。",
        "3. "
        "由于网站有时响应特别慢，查询会超时，建议不要大批量查询，分批次查询可以更有效的拿到结果。",
        "4. 导入的 Excel 表格后缀必须为 .xlsx",
        QStringLiteral("技术支持：") + QString::fromUtf8(gui::SUPPORT_COMPANY),
        QStringLiteral("电话：") + QString::fromUtf8(gui::SUPPORT_PHONE),
        "当前版本：0.1.7",
    };
    // Comparing whole lists also catches a label that is extra, missing or in another place, which
    // single lookups would not.
    EXPECT_EQ(labels, expected);

    QStringList buttons;
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        buttons << button->text();
    }
    EXPECT_EQ(buttons, QStringList({"选择文件", "开始查询", "停止查询", "重查失败人员", "保存结果",
                                    "检测升级", "产品官网"}));
    // A QCheckBox is not a QPushButton, so the search above does not find it and its text is
    // checked apart.
    EXPECT_EQ(app.search_checkbox->text(),
              "查询参保单位（选中会增加整体查询时间，请根据实际需求使用）");
}

TEST(WindowStartup, LayoutGeometryFollowsTheRows) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    // Sizes and positions are settled only once the window is shown and its layout events have
    // run; before that the numbers below would mean nothing.
    harness.window().show();
    run_events_for(20);

    // The widgets may have different parents, and pos() is relative to the parent, so everything
    // is compared in screen coordinates.
    const auto global = [](const QWidget* widget) { return widget->mapToGlobal(QPoint(0, 0)); };
    // The file entry takes the spare width of its row and is wider than the mobile entry.
    EXPECT_GT(app.file_entry->width(), app.mobile_entry->width());
    // The row's widgets share one vertical centre (within rounding).
    const auto centre_y = [&](const QWidget* widget) {
        // Integer halves lose up to half a pixel: heights of 30 and 33 give 15 and 16. That is why
        // the centres are compared with a tolerance of 1.
        return global(widget).y() + widget->height() / 2;
    };
    EXPECT_NEAR(centre_y(app.select_btn), centre_y(app.file_entry), 1);
    // Rows stand in table order from top to bottom.
    const int file_row = global(app.file_entry).y();
    const int mobile_row = global(app.mobile_entry).y();
    const int action_row = global(app.start_btn).y();
    const int bar = global(app.progress_bar).y();
    const int status = global(app.status_label).y();
    EXPECT_LT(file_row, mobile_row);
    EXPECT_LT(mobile_row, action_row);
    EXPECT_LT(action_row, bar);
    EXPECT_LT(bar, status);
    // The number of lookup tabs stands in the option row, inside the card.
    EXPECT_NEAR(centre_y(app.parallel_spin), centre_y(app.mobile_entry), 1);
    EXPECT_GT(global(app.parallel_spin).x(), global(app.search_checkbox).x());
    // The right edge of the spin box, measured from the left edge of the window, may be at most
    // 910 - 48 = 862.
    EXPECT_LE(
        global(app.parallel_spin).x() + app.parallel_spin->width() - global(&harness.window()).x(),
        910 - 48);
    // Nothing of the window is squeezed below its natural size.
    EXPECT_LE(harness.window().minimumSizeHint().width(), 910);
    // The action buttons stand side by side from the left, 12 pixels apart.
    EXPECT_EQ(global(app.stop_btn).x(), global(app.start_btn).x() + app.start_btn->width() + 12);
    EXPECT_EQ(global(app.retry_btn).x(), global(app.stop_btn).x() + app.stop_btn->width() + 12);
    EXPECT_EQ(global(app.save_btn).x(), global(app.retry_btn).x() + app.retry_btn->width() + 12);
    EXPECT_EQ(global(app.update_btn).x(), global(app.save_btn).x() + app.save_btn->width() + 12);
    // The bar spans its card: 24 + 24 + 16 pixels in from each side of the window.
    EXPECT_EQ(global(app.progress_bar).x() - global(&harness.window()).x(), 64);
    // 64 pixels are taken off on both sides, which leaves 910 - 128 = 782.
    EXPECT_EQ(app.progress_bar->width(), 910 - 2 * 64);
    EXPECT_EQ(app.progress_bar->height(), 14);
}

// The colour a widget paints near its top-right corner, clear of any text, with the pointer
// elsewhere or over it.
QRgb background_of(QWidget* widget, bool hovered = false) {
    QWidget* window = widget->window();
    // The pointer is moved in window coordinates, so the widget's centre is mapped to the window
    // first. Without hovering it goes to (1, 1), which also ends a hover left by an earlier call.
    QTest::mouseMove(window,
                     hovered ? widget->mapTo(window, widget->rect().center()) : QPoint(1, 1));
    // The hover state changes only when the move has been handled, so events must run before the
    // picture is taken.
    run_events_for(10);
    // grab() renders the widget itself, and the pixel is counted from its own corner: for a widget
    // 100 wide it is (97, 2).
    return widget->grab().toImage().pixel(widget->width() - 3, 2);
}

TEST(WindowStartup, NamedStylesPaintTheirColoursAndHoverState) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    run_events_for(20);

    EXPECT_EQ(background_of(app.start_btn), QColor("#2563eb").rgb());
    EXPECT_EQ(background_of(app.start_btn, true), QColor("#3b82f6").rgb());
    EXPECT_EQ(background_of(app.update_btn, true), QColor("#e8eef5").rgb());
    EXPECT_EQ(background_of(app.status_label), QColor("#eef2ff").rgb());
    EXPECT_EQ(background_of(app.progress_label), QColor("#ffffff").rgb());
    EXPECT_EQ(background_of(app.progress_bar), QColor("#e2e8f0").rgb());
    // The maximum is still 1, so the value 1 fills the bar completely. The sampled pixel near the
    // right end then shows the filled colour instead of the empty one checked before.
    app.progress_var.set(1);
    EXPECT_EQ(background_of(app.progress_bar), QColor("#2563eb").rgb());
    EXPECT_EQ(background_of(app.search_checkbox, true), QColor("#f1f5f9").rgb());
    EXPECT_EQ(app.status_label->font().pointSize(), 11);
    EXPECT_EQ(app.start_btn->font().pointSize(), 11);
    EXPECT_TRUE(app.start_btn->font().bold());
    EXPECT_EQ(app.update_btn->font().pointSize(), 10);
    EXPECT_EQ(app.search_checkbox->font().pointSize(), 10);
    // families() gives the names the font was asked for, and startsWith on the list compares its
    // first entry, so this holds even where that font is not installed.
    EXPECT_TRUE(app.start_btn->font().families().startsWith("Microsoft YaHei UI"));
}

TEST(WindowStartup, IconDataIsTheCommittedIconFile) {
    QFile file(QStringLiteral(TESSEL_SOURCE_DIR "/app_gui/app_icon.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    // The embedded text must decode to the very bytes of the file, so a change to the picture
    // needs a new ICON_PNG_BASE64 as well.
    EXPECT_EQ(QByteArray::fromBase64(gui::ICON_PNG_BASE64), png);

    ensure_application();
    const QImage image = QImage::fromData(png, "PNG");
    ASSERT_EQ(image.size(), QSize(256, 256));
    EXPECT_TRUE(image.hasAlphaChannel());
    // The samples lie on a line going up from the centre (128, 128): the wheel is read at (128,
    // 48) and the ring at (128, 68).
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "transparent ground";
    EXPECT_EQ(image.pixelColor(128, 128).alpha(), 0) << "the hole in the middle";
    EXPECT_EQ(image.pixelColor(128, 128 - 80).rgb(), QColor("#2563eb").rgb()) << "the wheel";
    EXPECT_EQ(image.pixelColor(128, 128 - 60).rgb(), QColor("#5698ff").rgb()) << "the ring";

    // Input that is no picture, empty input included, has to give an empty optional, so callers
    // can test for it and need not look for a null image.
    EXPECT_FALSE(gui::decode_icon("not an image").has_value());
    EXPECT_FALSE(gui::decode_icon("").has_value());
}

TEST(WindowStartup, RefusedLockShowsBoxReadsNothingAndClosesAfterIt) {
    GuiHarness harness;
    QTcpServer holder;
    // Port 0 lets the system choose a free port. The holder plays the instance that is already
    // running, so it has to stay alive until the end of the test.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    harness.instance_port = holder.serverPort();
    // Valid settings are put in place so that an empty mobile number afterwards proves that they
    // were not read.
    const std::string settings = "[login]\nmobile = 13800001111\n\n";
    harness.write_config(settings);

    gui::AnalyzerApp& app = harness.start();
    // The clock starts when start() has returned, which is after the box was recorded.
    QElapsedTimer since_box;
    since_box.start();
    ASSERT_EQ(harness.messages.size(), 1u);
    EXPECT_EQ(harness.messages[0].kind, gui::MessageKind::error);
    EXPECT_EQ(harness.messages[0].title, "已在运行");
    EXPECT_EQ(harness.messages[0].text, "程序已在运行，请勿重复打开。");
    // After a refusal the lock and the widget pointers stay null, so code that can run in this
    // state must not use them.
    EXPECT_EQ(app.instance_lock, nullptr);
    EXPECT_EQ(app.start_btn, nullptr) << "nothing is built";
    EXPECT_EQ(app.mobile_var.get(), "") << "nothing is read";
    EXPECT_EQ(harness.read_config(), settings);
    EXPECT_TRUE(harness.window().isVisible()) << "the box stands over the empty window";
    EXPECT_TRUE(harness.window().windowTitle().startsWith("Quarvel-医保数据查询助手（"));

    run_events_for(40);
    // A loaded machine may take longer than the delay to get here; only then is it not checked.
    if (since_box.elapsed() < 100) {
        EXPECT_TRUE(harness.window().isVisible()) << "not before 100 ms";
    }
    // Together with the 40 ms above this waits at least 240 ms, well past the 100 ms delay, so the
    // window must have closed by itself.
    run_events_for(200);
    EXPECT_FALSE(harness.window().isVisible());
}

TEST(WindowStartup, NormalCloseReleasesTheLock) {
    GuiHarness harness;
    QTcpServer probe;
    // The probe only finds a free port. It has to let go of it before the start, because the
    // window needs to listen there itself.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    harness.instance_port = probe.serverPort();
    probe.close();

    gui::AnalyzerApp& app = harness.start();
    ASSERT_NE(app.instance_lock, nullptr);
    harness.window().show();
    QTcpServer second;
    // The lock is a listening port, so a second listener on the same one is refused while the
    // window holds it.
    EXPECT_FALSE(second.listen(QHostAddress::LocalHost, harness.instance_port));

    harness.window().close();
    EXPECT_FALSE(harness.window().isVisible());
    EXPECT_TRUE(harness.questions.empty());
    // No events run between the closing and this attempt, so the port must be released during
    // close() itself and not by a later event.
    EXPECT_TRUE(second.listen(QHostAddress::LocalHost, harness.instance_port))
        << "a new start takes the lock again at once";
}

TEST(WindowStartup, CloseDuringRunAsksAndExitsOnlyOnYes) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    // The flag alone stands for a run here; it stays set for both closings, so the question comes
    // each time.
    app.is_running_task = true;

    // The answer must be in place before close(), which asks the question while it is being
    // handled.
    harness.yes_no_answers = {false};
    harness.window().close();
    ASSERT_EQ(harness.questions.size(), 1u);
    EXPECT_EQ(harness.questions[0].title, "提示");
    EXPECT_EQ(harness.questions[0].text, "查询正在运行，确认要直接退出程序吗？");
    EXPECT_TRUE(harness.window().isVisible()) << "No: the window stays";
    EXPECT_EQ(harness.immediate_exits, 0);

    harness.yes_no_answers = {true};
    harness.window().close();
    // The harness counts the exit and does not carry it out, so the test goes on and can check it.
    EXPECT_EQ(harness.immediate_exits, 1) << "Yes: the process ends at once";
}

TEST(WindowStartup, PostingFromOtherThreadsKeepsOrderOnTheUiThread) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    std::thread poster([&app] {
        for (int i = 1; i <= 50; ++i) {
            app._set_status_async(QStringLiteral("第 %1 步").arg(i));
        }
        app._warn_async("检查更新失败", "甲");
        app._warn_async("检查更新失败", "乙");
    });
    // The thread has finished, but the UI thread has run no events since the start. All 52 calls,
    // 50 status texts and 2 warnings, are therefore still waiting; a call that touched the label
    // directly would already show.
    poster.join();
    EXPECT_EQ(app.status_label->text(), "等待选择数据文件") << "nothing runs before the loop";
    run_events_for(20);
    // Each status replaces the one before, so the 50th can only remain if the calls ran in the
    // order they were posted. The two warnings below show the same for boxes.
    EXPECT_EQ(app.status_label->text(), "第 50 步");
    ASSERT_EQ(harness.messages.size(), 2u);
    EXPECT_EQ(harness.messages[0].kind, gui::MessageKind::warning);
    EXPECT_EQ(harness.messages[0].text, "甲");
    EXPECT_EQ(harness.messages[1].text, "乙");
}

// The texts of the menu that a right click on the field opens, without their shortcuts, joined
// by "|"; the menu is closed again.
std::string context_menu_texts(QLineEdit& field) {
    const QPoint inside(5, 5);
    // The event carries the position twice, in the field's coordinates and on the screen.
    // sendEvent returns only after it has been handled, so an opened menu is already the active
    // popup on the next line.
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, field.mapToGlobal(inside));
    QApplication::sendEvent(&field, &click);
    // The cast gives null both when no popup is open and when the popup is not a menu. The text
    // returned then makes the caller's comparison fail with a readable reason.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
        return "no menu";
    }
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            // Qt puts the shortcut behind a tab in the action's text, so section 0 keeps the name
            // alone: "复制(&C)\tCtrl+C" becomes "复制(&C)".
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
        }
    }
    // The texts are copied by now and the menu is not used after this. Left open, it would still
    // be the active popup at the next call.
    menu->close();
    return texts.join(QLatin1Char('|')).toStdString();
}

// Qt's own texts are Chinese as the program's are: the context menu of the mobile field, read
// only and while it is edited, and a standard button the program does not name.
TEST(WindowStartup, QtsOwnTextsAreInChinese) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.window()));
    // A read-only QLineEdit offers no actions that change its text, so only copying and selecting
    // all are left.
    EXPECT_EQ(context_menu_texts(*app.mobile_entry), "复制(&C)|全选");

    // The click takes the field out of its read-only state, and only then does the longer menu
    // appear. The assertion stops the test here if editing did not begin.
    QTest::mouseClick(app.mobile_entry, Qt::LeftButton);
    ASSERT_TRUE(app.mobile_editing);
    QTest::keyClicks(app.mobile_entry, "138");
    EXPECT_EQ(context_menu_texts(*app.mobile_entry),
              "撤消(&U)|重做(&R)|剪切(&T)|复制(&C)|粘贴(&P)|删除|全选");

    // The box is never shown; creating it is enough, since Qt names its standard buttons through
    // the loaded translation.
    const QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "取消");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text(), "打开");
}

TEST(WindowStartup, SiteButtonOpensTheProductSite) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    app.site_btn->click();
    // One click must hand over exactly one address, and the size is asserted first because the
    // next line reads element 0.
    ASSERT_EQ(harness.opened_urls.size(), 1u);
    EXPECT_EQ(harness.opened_urls[0], QUrl(QString::fromUtf8(gui::PRODUCT_SITE_URL)));
}

}  // namespace
}  // namespace tessel::test
