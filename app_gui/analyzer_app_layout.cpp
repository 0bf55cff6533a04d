#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app_gui/analyzer_app.hpp"
#include "app_gui/app_styles.hpp"
#include "app_gui/build_info.hpp"
#include "app_gui/char_width_entry.hpp"
#include "tessel_analyzer/config.hpp"

namespace tessel::gui {
namespace {

constexpr int kFileEntryCharacters = 70;
constexpr int kMobileEntryCharacters = 24;
constexpr int kProgressBarLength = 400;
// Between the unit option and the number of lookup tabs beside it.
constexpr int kOptionGap = 16;

enum class Stack { top_to_bottom, side_by_side };

// A frame of a named style whose children stack in the given direction, inner_margin pixels
// from its edges.
QFrame* make_frame(QWidget* parent, NamedStyle style, Stack stack, int inner_margin = 0) {
    auto* frame = new QFrame(parent);
    apply_style(frame, style);
    // Constructing the layout with the frame as its parent installs it on the frame, where box_of
    // finds it later. The casts give both branches of the conditional one common type.
    QBoxLayout* layout = stack == Stack::side_by_side
                             ? static_cast<QBoxLayout*>(new QHBoxLayout(frame))
                             : static_cast<QBoxLayout*>(new QVBoxLayout(frame));
    layout->setContentsMargins(inner_margin, inner_margin, inner_margin, inner_margin);
    // Gaps come from Placement alone; a spacing of the layout's own would be added on top of them.
    layout->setSpacing(0);
    return frame;
}

// The cast is unchecked, so the container must already carry a QBoxLayout, as the frames from
// make_frame do.
QBoxLayout* box_of(QWidget* container) {
    return static_cast<QBoxLayout*>(container->layout());
}

// Where place puts a widget within its container. Callers name only the fields that differ from
// the defaults. An empty anchor lets the widget fill its cell, while an alignment such as
// AlignLeft keeps it at its preferred size.
struct Placement {
    int before = 0;  // above, or at the left when side by side
    int after = 0;   // below, or at the right when side by side
    int grow = 0;    // share of the container's spare space
    Qt::Alignment anchor = {};
};

// Adds the widget to its container's layout with outer margins along the stacking direction.
template <typename W>
W* place(QWidget* container, W* widget, Placement placement) {
    QBoxLayout* layout = box_of(container);
    if (placement.before > 0) {
        // A gap is a separate item of the layout, so it remains when the widget is hidden. Gaps of
        // neighbours add up: 10 after the form and 14 before the progress card leave 24 pixels
        // between them.
        layout->addSpacing(placement.before);
    }
    layout->addWidget(widget, placement.grow, placement.anchor);
    if (placement.after > 0) {
        layout->addSpacing(placement.after);
    }
    return widget;
}

// Labels show their text as plain text: the status line carries error texts, file names and
// service messages from outside, and markup in them must not restyle or link anything.
QLabel* make_label(QWidget* parent, const QString& text, std::optional<NamedStyle> style) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFont(default_font());
    // The named style comes after the default font, so that a font set by the style is not
    // overwritten.
    if (style) {
        apply_style(label, *style);
    }
    return label;
}

// A label whose lines break at wrap_length pixels and are justified left.
QLabel* make_wrapped_label(QWidget* parent, const QString& text, NamedStyle style,
                           int wrap_length) {
    QLabel* label = make_label(parent, text, style);
    label->setWordWrap(true);
    label->setMaximumWidth(wrap_length);
    return label;
}

QPushButton* make_button(QWidget* parent, const QString& text, NamedStyle style) {
    auto* button = new QPushButton(text, parent);
    apply_style(button, style);
    return button;
}

}  // namespace

void AnalyzerApp::_build_layout() {
    auto* window_layout = new QVBoxLayout(root);
    window_layout->setContentsMargins(24, 24, 24, 24);
    window_layout->setSpacing(0);

    QFrame* outer = make_frame(root, NamedStyle::Card, Stack::top_to_bottom, 24);
    window_layout->addWidget(outer, 1);

    place(outer, make_label(outer, QStringLiteral("Quarvel-医保数据查询助手"), NamedStyle::Title),
          {.after = 6, .anchor = Qt::AlignLeft});
    place(outer,
          make_label(outer,
                     QStringLiteral("选择 Excel 数据源，确认后一键运行；进度与结果会实时反馈，"
                                    "执行成功后可自定保存路径。"),
                     NamedStyle::SubTitle),
          {.after = 18, .anchor = Qt::AlignLeft});

    QFrame* form = place(outer, make_frame(outer, NamedStyle::Card, Stack::top_to_bottom),
                         {.before = 6, .after = 10});

    QFrame* file_row = place(form, make_frame(form, NamedStyle::Card, Stack::side_by_side),
                             {.before = 6, .after = 6});
    place(file_row, make_label(file_row, QStringLiteral("数据来源 Excel："), std::nullopt), {});
    file_entry = place(file_row, new CharWidthEntry(kFileEntryCharacters, file_row),
                       {.before = 8, .after = 8, .grow = 1});
    file_entry->setFont(default_font());
    file_entry->setReadOnly(true);
    select_btn =
        place(file_row, make_button(file_row, QStringLiteral("选择文件"), NamedStyle::Ghost), {});

    QFrame* mobile_row = place(form, make_frame(form, NamedStyle::Card, Stack::side_by_side),
                               {.before = 6, .after = 6});
    place(mobile_row, make_label(mobile_row, QStringLiteral("登录手机号："), std::nullopt), {});
    mobile_entry = place(mobile_row, new CharWidthEntry(kMobileEntryCharacters, mobile_row),
                         {.before = 8, .after = 8});
    mobile_entry->setFont(default_font());
    mobile_entry->setReadOnly(true);
    mobile_entry->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    search_checkbox = place(
        mobile_row,
        new QCheckBox(QStringLiteral("查询参保单位（选中会增加整体查询时间，请根据实际需求使用）"),
                      mobile_row),
        {});
    search_checkbox->setObjectName(QStringLiteral("search_checkbox"));
    search_checkbox->setFont(app_font(10));
    search_checkbox->setFocusPolicy(Qt::NoFocus);
    QLabel* parallel_label =
        place(mobile_row, make_label(mobile_row, QStringLiteral("并行查询"), std::nullopt),
              {.before = kOptionGap, .after = 6});
    parallel_label->setFont(app_font(10));
    parallel_spin = place(mobile_row, new QSpinBox(mobile_row), {});
    parallel_spin->setFont(app_font(10));
    parallel_spin->setRange(1, config::MAX_PARALLEL_TABS);
    box_of(mobile_row)->addStretch(1);

    QFrame* action_row = place(form, make_frame(form, NamedStyle::Card, Stack::side_by_side),
                               {.before = 10, .after = 4});
    start_btn = place(action_row,
                      make_button(action_row, QStringLiteral("开始查询"), NamedStyle::Accent), {});
    stop_btn =
        place(action_row, make_button(action_row, QStringLiteral("停止查询"), NamedStyle::Ghost),
              {.before = 12});
    retry_btn = place(action_row,
                      make_button(action_row, QStringLiteral("重查失败人员"), NamedStyle::Ghost),
                      {.before = 12});
    save_btn =
        place(action_row, make_button(action_row, QStringLiteral("保存结果"), NamedStyle::Ghost),
              {.before = 12});
    update_btn =
        place(action_row, make_button(action_row, QStringLiteral("检测升级"), NamedStyle::Ghost),
              {.before = 12});
    site_btn =
        place(action_row, make_button(action_row, QStringLiteral("产品官网"), NamedStyle::Ghost),
              {.before = 12});
    box_of(action_row)->addStretch(1);

    QFrame* progress_card =
        place(outer, make_frame(outer, NamedStyle::Card, Stack::top_to_bottom, 16),
              {.before = 14, .after = 12});
    progress_bar = place(progress_card, new QProgressBar(progress_card), {.after = 8});
    apply_style(progress_bar, NamedStyle::Accent);
    progress_bar->setOrientation(Qt::Horizontal);
    progress_bar->setTextVisible(false);
    progress_bar->setRange(0, 1);
    progress_bar->setMinimumWidth(kProgressBarLength);
    progress_label =
        place(progress_card, make_label(progress_card, QStringLiteral("进度：0 / 0"), std::nullopt),
              {.anchor = Qt::AlignLeft});
    estimate_label = place(progress_card, make_label(progress_card, QString(), std::nullopt),
                           {.before = 4, .anchor = Qt::AlignLeft});

    QFrame* info_card =
        place(outer, make_frame(outer, NamedStyle::Info, Stack::top_to_bottom, 14), {.before = 12});
    place(info_card, make_label(info_card, QStringLiteral("信息输出"), NamedStyle::InfoTitle),
          {.after = 6, .anchor = Qt::AlignLeft});
    status_label =
        place(info_card, make_wrapped_label(info_card, QString(), NamedStyle::InfoValue, 820), {});
    // Its gap above is its own margin, so that the hidden label leaves the card as it was.
    summary_label =
        place(info_card, make_wrapped_label(info_card, QString(), NamedStyle::InfoValue, 820), {});
    summary_label->setContentsMargins(0, 4, 0, 0);

    QFrame* support =
        place(outer, make_frame(outer, NamedStyle::Card, Stack::top_to_bottom), {.before = 16});
    QFrame* tips =
        place(support, make_frame(support, NamedStyle::Card, Stack::top_to_bottom), {.after = 8});
    place(tips, make_label(tips, QStringLiteral("提示："), NamedStyle::SubTitle), {});
    const std::pair<const char*, int> tip_lines[] = {
        {"1. 预计完成时间会受网站当前的响应速度影响，会有波动。", 800},
        {"2. 导入的 Excel 表头要一行，必须包含姓名、身份证号、手机号、住址等字段（表头必须有，"
         "身份证号除外字段非必填）。",
         1000},
        {"3. 由于网站有时响应特别慢，查询会超时，建议不要大批量查询，"
         "分批次查询可以更有效的拿到结果。",
         1000},
        {"4. 导入的 Excel 表格后缀必须为 .xlsx", 800},
    };
    for (const auto& [text, wrap_length] : tip_lines) {
        place(tips,
              make_wrapped_label(tips, QString::fromUtf8(text), NamedStyle::SubTitle, wrap_length),
              {});
    }

    QFrame* footer =
        place(support, make_frame(support, NamedStyle::Card, Stack::side_by_side), {.before = 8});
    const QString footer_texts[] = {
        QStringLiteral("技术支持：") + QString::fromUtf8(SUPPORT_COMPANY),
        QStringLiteral("电话：") + QString::fromUtf8(SUPPORT_PHONE),
        QStringLiteral("当前版本：") + QString::fromUtf8(config::APP_VERSION),
    };
    for (const QString& text : footer_texts) {
        QLabel* label = make_label(footer, text, NamedStyle::SubTitle);
        label->setAlignment(Qt::AlignCenter);
        place(footer, label, {.before = 4, .after = 4, .grow = 1});
    }

    box_of(outer)->addStretch(1);
    _bind_values();
}

}  // namespace tessel::gui
