// CBatchList: the owner-drawn list of the batch scan window. Each line owns a CBatchItem and
// shows its state icon, feeder position and destination, output size and time. The list is
// saved into and loaded from batch presets (keyed form; the older binary form is read).
#pragma once

#include <array>
#include <cstdint>

#include <QPixmap>
#include <QString>

#include "ui/kit/GenericListBox.h"

class CBatchItem;
class CKeyCoder;
class CStream;

class CBatchList : public CGenericListBox<CBatchItem> {
public:
    static constexpr int kLineHeight = 18;
    static constexpr std::int32_t kBackgroundColor = 0xFEF3ED; // COLORREF
    // The state icons, by state.
    static constexpr std::array<int, 4> kStateIcons = {163, 166, 164, 165};
    // Lines longer than this many are not read from a binary preset.
    static constexpr int kMaxBinaryCount = 255;

    explicit CBatchList(QWidget* parent = nullptr);
    ~CBatchList() override;

    // Stores the entry in a new line: its index; LB_ERR or LB_ERRSPACE without storing it.
    int AddItem(CBatchItem* item);
    void SetItemState(int index, std::int32_t state);
    int GetFirstSelectedIndex() const { return GetFirstSelected(); }
    CBatchItem* GetFirstSelectedItem() const;
    // Sums over the entries from `from` to the end: with `all` every entry, else waiting ones
    // (and for the seconds done ones too).
    std::uint32_t GetTotalByteSize(int from, bool all) const;
    std::int32_t GetTotalSeconds(int from, bool all) const;
    // Deletes the selected lines with their entries and selects the line above the topmost.
    void DeleteSelected();

    // The keyed form: "streamableVersion" 1 and, with entries, "BatchList".
    void Save(CKeyCoder* coder);
    // Replaces the lines with the entries of the archive / binary stream. Entries that do not
    // read whole are not added.
    void Load(CKeyCoder* coder);
    void ReadFromStream(CStream* stream);
    // False after a Load or ReadFromStream that left out an entry its source announced.
    bool WasLoadedWhole() const { return m_loadedWhole; }

    // The three texts of a line: feeder prefix and destination, size, time.
    struct SLineTexts {
        QString name;
        QString size;
        QString time;
    };
    SLineTexts GetLineTexts(int index) const;
    QString GetLineText(int index) const override;

    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override;
    int MeasureItem(int index) const override;

protected:
    // The new empty line of AddItem (a list that refuses answers LB_ERR or LB_ERRSPACE).
    virtual int AddEmptyLine();
    // Adds an entry read from a preset; a refused one is deleted.
    void AddLoadedItem(CBatchItem* item);

private:
    std::array<QPixmap, 4> m_icons;
    bool m_loadedWhole = true;
};

// The batch presets' reader and writer for CSetupHandlerBatch; the context is the CBatchList.
void ReadBatchListPreset(int kind, void* source, void* context);
void WriteBatchListPreset(CKeyCoder* document, void* context);
