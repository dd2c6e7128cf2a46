// A project written by the toolkit's own settings writer, as the earlier tool
// wrote them, read back by the project import. It lives with the GUI tests
// because a colour value needs the GUI module to be serialised.
#include "core/workspace/ulvero_import.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSettings>
#include <QString>

#include <string>
#include <vector>

namespace kelvara {

namespace kt = kelvara::testing;

namespace {

// Writes an INI file with QSettings, imports it through import_ulvero and compares the resulting
// workspace with the list the file was written from. One Written is the source of a record and
// also its expected result, so index i means the same channel on both sides. The file has to be
// flushed and its writer gone before the import reads it.
struct Written {
    QString name;
    QString display;
    QColor color;
};

TEST(UlveroQSettings, ImportsWhatTheSettingsWriterWrote) {
    kt::TempDir dir;
    const std::string path = dir.file("written.ulvero").string();
    // Colours whose bytes the writer escapes in every way: control bytes,
    // bytes above 0x7e, hexadecimal digits after an escape, and ';' ',' '='
    // which make it quote the whole value.
    const std::vector<Written> written{
        {"motor.speed", QString::fromUtf8("Drehzahl \xcf\x89; \"rpm\", =x"), QColor(0x12, 0x34, 0x56)},
        {"status.flags", "  spaced  ", QColor(0x3b, 0x2c, 0x3d)},
        {"a.arr[0].b", "", QColor(0x7f, 0x80, 0xff)},
        {"zero", "back\\slash\ttab", QColor(0, 0, 0)},
        {"digits", "", QColor(0x30, 0x31, 0x41)},
        {"white", "", QColor(255, 255, 255)},
    };
    {
        QSettings s(QString::fromStdString(path), QSettings::IniFormat);
        s.setValue("channels/channels/size", static_cast<int>(written.size()));
        for (std::size_t i = 0; i < written.size(); ++i) {
            // Array entries in the file count from 1, so written[0] becomes channels/channels/1/.
            const QString rec = QString("channels/channels/%1/").arg(i + 1);
            s.setValue(rec + "channelName", written[i].name);
            s.setValue(rec + "displayName", written[i].display);
            s.setValue(rec + "lineColor", written[i].color);
            s.setValue(rec + "lineWidth", 3);
            s.setValue(rec + "mult", 0.5);
            s.setValue(rec + "offset", 2.0);
            // Addresses step by 4, from 0x20000000 for the first record to 0x20000014 for the
            // sixth, so a mixed-up record shows in its address.
            s.setValue(rec + "location/base", 0x20000000 + static_cast<int>(4 * i));
            s.setValue(rec + "location/offset_bits", 0);
            s.setValue(rec + "location/size_bits", 16);
            s.setValue(rec + "location/type", 1);
            s.setValue(rec + "plotList/size", 1);
            // True for i = 0, 2 and 4, which puts three of the six channels on the plot.
            s.setValue(rec + "plotList/1/enPlot", i % 2 == 0);
        }
        s.setValue("channels/channelsMath/size", 1);
        s.setValue("channels/channelsMath/1/displayName", "sum");
        // The formula spells a.arr[0].b as a_arr___0____b: one underscore for a dot and three for
        // a bracket, so "]." becomes four.
        s.setValue("channels/channelsMath/1/script", "motor_speed + a_arr___0____b * 0x10");
        s.setValue("channels/channelsMath/1/plotList/size", 1);
        s.setValue("viewmanager/plots/size", 1);
        s.setValue("viewmanager/plots/1/pluginName", "TimePlot");
        // The literal is split before the e because a hexadecimal escape takes every hex digit
        // that follows: "\x9fe" would be one escape.
        s.setValue("viewmanager/plots/1/plotName", QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e"));
        s.setValue("varloader/elffile", "C:\\fw\\app.elf");
        s.sync();
        ASSERT_EQ(s.status(), QSettings::NoError);
    }
    ASSERT_TRUE(is_ulvero_file(path));

    const UlveroImport r = import_ulvero(path);
    EXPECT_EQ(r.variables, static_cast<int>(written.size()));
    EXPECT_EQ(r.calculated, 1);
    EXPECT_EQ(r.instruments, 1);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.workspace.elf_path, "C:\\fw\\app.elf");
    // Six variables and the calculated channel, which comes last.
    ASSERT_EQ(r.workspace.channels.size(), written.size() + 1);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const WorkspaceChannel& c = r.workspace.channels[i];
        EXPECT_EQ(c.qualified_name, written[i].name.toStdString());
        EXPECT_EQ(c.alias, written[i].display.toStdString());
        EXPECT_EQ(c.color, written[i].color.name().toStdString()) << c.qualified_name;
        EXPECT_EQ(c.address, 0x20000000 + static_cast<std::int64_t>(4 * i));
        EXPECT_EQ(c.sym_type, "INT16");
    }
    const WorkspaceChannel& sum = r.workspace.channels.back();
    EXPECT_EQ(sum.alias, "sum");
    // Inputs are numbered in the order the formula names them, and calc_inputs lists the channel
    // ids in that same order: v0 is the first record, v1 the third. The constant 0x10 stays as
    // written.
    EXPECT_EQ(sum.pipeline[0].params.find("expr")->as_string(), "_calc_v0 + _calc_v1 * 0x10");
    EXPECT_EQ(sum.calc_inputs, (std::vector<std::string>{r.workspace.channels[0].id, r.workspace.channels[2].id}));

    const WorkspaceView& plot = r.workspace.dashboards[0].views[0];
    EXPECT_EQ(plot.title, "Gr\xc3\xb6\xc3\x9f" "e");
    ASSERT_EQ(plot.channels.size(), 3u);  // records 1, 3 and 5
    EXPECT_EQ(plot.channels[1].channel_id, r.workspace.channels[2].id);
    EXPECT_EQ(plot.channels[0].width, 3);
    EXPECT_DOUBLE_EQ(plot.channels[0].scale, 0.5);
    // The file holds offset 2.0 and mult 0.5. The expected 4.0 is 2.0 / 0.5, since 0.5 * (x + 4)
    // equals 0.5 * x + 2.
    EXPECT_DOUBLE_EQ(plot.channels[0].offset, 4.0);
}

}  // namespace
}  // namespace kelvara
