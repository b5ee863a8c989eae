#pragma once

#include "tickets/XlsxPackage.h"
#include "tickets/XmlTree.h"

#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace st::xlsx {

// A cell address: 1-based column and row ("B3" = column 2, row 3).
struct CellRef {
    int col = 0;
    int row = 0;
    bool valid() const { return col > 0 && row > 0; }
    QString text() const;
    static CellRef parse(const QString &ref); // invalid on bad text
};
QString ColumnLetters(int col);

// A rectangle of cells ("A16:C21").
struct CellRange {
    CellRef first;
    CellRef last;
    bool valid() const { return first.valid() && last.valid(); }
    static CellRange parse(const QString &range);
};

// Margins in points (1/72 inch), the unit the print settings are given in.
struct Margins {
    double top = 0, bottom = 0, left = 0, right = 0, header = 0, footer = 0;
};

enum class Orientation { Portrait, Landscape };

class Workbook;

// One worksheet of an open workbook. Edits keep each cell's style.
class Sheet {
public:
    QString name() const { return m_name; }

    // The text a cell shows: shared and inline strings, or the stored value.
    QString cellText(const QString &ref) const;
    void setCellText(const QString &ref, const QString &text);
    void setCellNumber(const QString &ref, double value);
    // The formula of a cell, empty when it has none.
    QString cellFormula(const QString &ref) const;

    void setRowHeight(int row, double points);
    // Height 0: the row is hidden and takes no space on paper.
    void hideRow(int row) { setRowHeight(row, 0); }
    bool rowHidden(int row) const;
    std::optional<double> rowHeight(int row) const;

    // Width in characters, as in the column width dialogs; 0 hides it.
    void setColumnWidth(int col, double chars);
    std::optional<double> columnWidth(int col) const;

    // A copy of the cell's style with another font size.
    void setCellFontSize(const QString &ref, double points);
    std::optional<double> cellFontSize(const QString &ref) const;

    // Page set-up. A paper size code of 0 leaves the sheet's own.
    void setPaperSize(int code);
    int paperSize() const;
    void setOrientation(Orientation orientation);
    // Fit to `wide` pages across and `tall` down (0 = as many as needed).
    void setFitToPages(int wide, int tall);
    void setMargins(const Margins &margins);
    // Rows 1..n repeated on every printed page; n <= 0 removes them.
    void setPrintTitleRows(int rows);

    // The size of a cell range on paper, in points, from the column widths
    // and row heights (defaults where the sheet gives none).
    QSizeF rangeSizePoints(const CellRange &range) const;
    // A picture placed at the top-left cell of `range`, moved by
    // `offsetPoints` and `sizePoints` big. False when the range is invalid.
    bool addPicture(const QByteArray &png, const CellRange &range, QPointF offsetPoints, QSizeF sizePoints);

private:
    friend class Workbook;
    Sheet(Workbook &book, QString name, QString part);

    XmlNode *sheetData();
    XmlNode *findRow(int row);
    const XmlNode *findRow(int row) const;
    XmlNode &row(int row);
    XmlNode *findCell(const CellRef &ref);
    const XmlNode *findCell(const CellRef &ref) const;
    XmlNode &cell(const CellRef &ref);
    int cellStyle(const CellRef &ref) const;
    XmlNode &ensureChild(const QString &local);
    double columnWidthPoints(int col) const;
    double rowHeightPoints(int row) const;
    QString drawingPart();

    Workbook *m_book;
    QString m_name;
    QString m_part;
    XmlNode m_root;
    QString m_prefix; // element prefix of the part ("" or "x:")
    bool m_dirty = false;
};

// A workbook opened from a template as the model of a new file: edits stay
// in memory until save() writes a new file (never the template).
class Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    // False with error() set for a missing or unreadable file, a legacy
    // .xls (compound document) or a package that is not a workbook.
    bool open(const QString &path);
    bool openBytes(const QByteArray &bytes);
    QString error() const { return m_error; }

    QStringList sheetNames() const;
    int sheetCount() const { return int(m_sheets.size()); }
    // 0-based; nullptr past the end or when the sheet cannot be read (error()).
    Sheet *sheet(int index);
    // Letter case ignored; -1 when there is none.
    int sheetIndex(const QString &name) const;

    // Keeps the sheet at `index` (0-based) and drops every other one with
    // everything that points at it. False when there is no such sheet.
    bool keepOnlySheet(int index);

    // Writes the workbook to `path` (atomically); formulas recalculate when
    // it is next opened.
    bool save(const QString &path);
    QByteArray saveBytes();

    // For tests and tools: the raw package as it stands.
    const Package &package() const { return m_package; }

private:
    friend class Sheet;
    struct SheetEntry {
        QString name;
        QString relId;
        QString part;
        std::unique_ptr<Sheet> sheet;
    };

    bool fail(const QString &text);
    bool loadPart(const QString &part, XmlNode &root);
    XmlNode *relsOf(const QString &part, bool create);
    QString addRelationship(const QString &sourcePart, const QString &type, const QString &targetPart);
    void addOverride(const QString &partName, const QString &contentType);
    void addDefault(const QString &extension, const QString &contentType);
    QString freePartName(const QString &pattern) const; // pattern with %1
    XmlNode *styles();
    XmlNode *definedNames(bool create);
    void flush();
    void collectGarbage();

    Package m_package;
    QString m_error;
    QString m_workbookPart;
    XmlNode m_contentTypes;
    XmlNode m_workbook;
    std::map<QString, XmlNode> m_rels; // by rels part name
    std::vector<SheetEntry> m_sheets;
    std::optional<XmlNode> m_styles;
    std::optional<XmlNode> m_sharedStrings;
    QStringList m_shared;
    std::map<QString, XmlNode> m_drawings;
};

// The message given for a legacy .xls template.
QString LegacyXlsMessage();

} // namespace st::xlsx
