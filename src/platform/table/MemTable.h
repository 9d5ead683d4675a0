#pragma once

// TMemTable: the in-memory table the client keeps its lists in (the part of a client dataset the
// program uses): declared fields, records with null, a current record with append/edit/post/
// delete, lookup by key fields, indexes, whole-table copy, and change notifications for grids.
//
// Storage: fixed-width records (one 8-byte slot per field and a null bit per field) back to back,
// and the text of all records in one character arena, so a list of 100 000 rows loads without an
// allocation per cell and a whole-table copy is a block copy.
//
// Positions (RecNo - 1, the rows of a model) count records in the order of the active index, or
// in the order they were appended when no index is active.
//
// Notifications: the signals announce every change before and after it happens, so a model can
// pass them on as they are. There is one family of them, by ranges of positions (what a grid's
// model follows), and every listener follows it: records inserted and removed (a post or a delete
// announces a range of one record, a merged reload (MergeFrom) each run of neighbouring records at
// once), a record moved, and values changed (a post announces the fields whose values it changed,
// nothing when it changed none; a merged reload each run of neighbouring records that changed the
// same fields). A post that changes an index key and so moves its record announces the move only:
// the record is read again at its new place. The current position follows the records inserted,
// removed and moved, as a view's current index does; CurrentChanged gives it whenever it does not
// follow from them (another record or none is current, the current one was removed, or a post
// moved it). While a merged reload runs, the current record read in a listener is the one at its
// position as announced so far, or none while that position lies beyond the records (the current
// record was among the last ones removed). Between DisableControls and EnableControls nothing is
// announced; EnableControls then sends one reset (rows added, removed or moved), or the changed
// fields of each record (values only; one RecordsChanged over the rows when very many were
// changed), and the current record. Each change ends in ChangeAnnounced, once its last signal has
// gone out, so that a listener may act once on the whole of a change announced in many signals.
//
// Threads: a table is used by one thread at a time and signals go out in the thread that changes
// it; a worker fills its own tables, and the main thread copies them (CopyFrom) while the worker
// waits. There is no change log: what Post writes is the data.

#include "Exception.h"
#include "ui/ClientFormat.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ratio>
#include <vector>

// Failures of table operations (unknown field, not in edit mode, ...).
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

enum class TFieldType { Integer, Float, Currency, String, Date, Time, DateTime, Boolean };

struct TFieldDef
{
    QString name;
    TFieldType type = TFieldType::String;
    int size = 0; // String only: the most characters kept (0 means 20; at most 16 777 215)
};

enum class TDataSetState { Inactive, Browse, Edit, Insert };

// One key of an index: a field, ascending or descending, text compared with or without case.
struct TSortKey
{
    QString field;
    bool descending = false;
    bool caseInsensitive = false;
};

struct TLocateOptions
{
    bool caseInsensitive = false;
    bool partialKey = false; // text keys: the field starts with the value
};

class TMemTable;

// One value for TMemTable::SetValues: null, an integer, a real (or day count) or a text.
struct TCellValue
{
    enum class Kind : quint8 { Null, Integer, Float, Text };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double number = 0.0;
    QStringView text; // must not point into the table

    static TCellValue Null() { return {}; }
    static TCellValue Int(qint64 v) { TCellValue c; c.kind = Kind::Integer; c.integer = v; return c; }
    static TCellValue Real(double v) { TCellValue c; c.kind = Kind::Float; c.number = v; return c; }
    static TCellValue Str(QStringView v) { TCellValue c; c.kind = Kind::Text; c.text = v; return c; }
};

// A field of a table, bound to the table's current record (or to the record being edited).
class TField
{
public:
    const QString &FieldName() const { return m_def.name; }
    TFieldType DataType() const { return m_def.type; }
    int Size() const { return m_def.size; }
    int Index() const { return m_index; }
    TMemTable &DataSet() const { return *m_table; }

    bool IsNull() const;
    // Values of a null field: "" / 0 / 0.0 / false.
    QString AsString() const;   // numbers and dates in the client format
    int AsInteger() const;      // text read strictly (EConvertError)
    double AsFloat() const;     // text read strictly in the client format
    double AsCurrency() const { return AsFloat(); }
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    QVariant Value() const;     // typed: int, double, QString, bool; null gives an invalid QVariant
    // Text without a copy; valid until the table is changed.
    QStringView AsStringView() const;

    // Only while the table is in Edit or Insert state (EDatabaseError otherwise). Text written
    // to a String field is cut to its size; text written to another field is read strictly in
    // the client format ("" makes it null).
    void SetAsString(QStringView value);
    void SetAsString(const QString &value) { SetAsString(QStringView(value)); }
    void SetAsString(const char *value) { SetAsString(QString::fromUtf8(value)); }
    void SetAsInteger(int value);
    void SetAsFloat(double value);
    void SetAsCurrency(double value) { SetAsFloat(value); }
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);
    void SetValue(const QVariant &value); // invalid or null QVariant clears
    void Clear();

    // Called after every assignment to the field (the field-change event).
    using ChangeHandler = std::function<void(TField &)>;
    const ChangeHandler &OnChange() const { return m_onChange; }
    void SetOnChange(ChangeHandler handler);

private:
    friend class TMemTable;
    TField(TMemTable *table, TFieldDef def, int index) : m_table(table), m_def(std::move(def)), m_index(index) {}

    TMemTable *m_table;
    TFieldDef m_def;
    int m_index;
    ChangeHandler m_onChange;
};

class TMemTable : public QObject
{
    Q_OBJECT

public:
    explicit TMemTable(QObject *parent = nullptr);
    ~TMemTable() override;

    // The record memory of a large table is kept for the next one when the table no longer needs it
    // (one block); this gives it back to the system.
    static void ReleaseSpareMemory();

    // --- Structure. Fields may be added or cleared only while the table holds no records.
    TField &AddField(const QString &name, TFieldType type, int size = 0);
    void SetFieldDefs(const std::vector<TFieldDef> &defs);
    void ClearFields();
    int FieldCount() const { return int(m_fields.size()); }
    TField &Fields(int index) const;
    TField *FindField(const QString &name) const; // case-insensitive; nullptr when absent
    TField &FieldByName(const QString &name) const; // EDatabaseError when absent
    int FieldIndex(const QString &name) const;      // -1 when absent
    std::vector<TFieldDef> FieldDefs() const;

    // --- Open state. A new table is active (open and empty).
    bool Active() const { return m_state != TDataSetState::Inactive; }
    TDataSetState State() const { return m_state; }
    void CreateDataSet(); // open, empty
    void Open();
    void Close();         // drops the records; the table is inactive until opened again

    // --- Records and cursor.
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecNo() const;          // 1-based position of the current record; 0 when there is none
    void SetRecNo(int recNo);   // clamped into range
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    bool Eof() const;
    bool Bof() const;

    // Finds the first record (in index order) whose key fields equal the values and makes it
    // current. keyFields is "A" or "A;B"; values has one entry per key field (a single value
    // may be passed for a single key). Returns false and leaves the cursor when none matches.
    bool Locate(const QString &keyFields, const QVariantList &values, TLocateOptions options = {});
    bool Locate(const QString &keyField, const QVariant &value, TLocateOptions options = {});
    // Position (0-based) of the first matching record, or -1; the cursor does not move.
    int Find(const QString &keyFields, const QVariantList &values, TLocateOptions options = {}) const;

    // --- Editing (the current record). Moving the cursor while editing posts the record first.
    void Append();   // a new record, all fields null; Post adds it
    void Edit();     // on an empty table: Append
    void Post();
    void Cancel();
    void Delete();   // the current record; the next one (or the new last one) becomes current
    void EmptyDataSet();
    // Appends one record with the values in field order (fewer values leave the rest null).
    void AppendRecord(const QVariantList &values);
    // Assigns many fields of the record being edited or appended in one call (bulk loading):
    // values[i] goes to field fields[i], converted as the SetAs* functions convert; then the
    // change events of those fields run in that order.
    void SetValues(const int *fields, const TCellValue *values, int count);
    // The same for fields of one kind: Integer fields, Float/Date/Time/DateTime fields, String
    // fields (EDatabaseError for a field of another type).
    void SetIntegers(const int *fields, const qint32 *values, int count);
    void SetReals(const int *fields, const double *values, int count);
    // With `shared`, every value lies in that string and the table keeps a reference to it
    // instead of copying the characters (until it is emptied, closed or copied over).
    void SetTexts(const int *fields, const QStringView *values, int count, const QString *shared = nullptr);

    // --- Indexes. Records keep their relative order where the keys are equal.
    void AddIndex(const QString &name, const QString &fields, const QString &descFields = {},
                  bool caseInsensitive = false);
    void SetIndexName(const QString &name);                 // "" = append order
    QString IndexName() const { return m_indexName; }
    void SetIndexFieldNames(const QString &fields);         // "A;B" ascending; "" = append order
    QString IndexFieldNames() const;
    void SetSortOrder(const std::vector<TSortKey> &keys);   // empty = append order
    const std::vector<TSortKey> &SortOrder() const { return m_sortKeys; }

    // --- Whole-table copy. When this table has declared fields, the source's values are copied
    // into them by field name (converted to this table's types; a field the source lacks stays
    // null); without declared fields, the source's fields are taken first. The active index is
    // kept and applied; the first record becomes current; the source is not changed.
    void CopyFrom(const TMemTable &source);
    // The same copy as a reload of the same list: records are matched by the key fields ("A" or
    // "A;B"), and only what differs is changed and announced — records gone are removed, new ones
    // inserted, moved ones moved, and changed fields announced per record — so that a grid keeps
    // its focus and scroll position. The current record stays current (when it is gone, the
    // record now in its place). With an active index the records end in the order a copy gives
    // them (by the index, equal keys in the source's order). Falls back to CopyFrom (one reset,
    // first record current) and returns false when the table's controls are disabled, a key field
    // is missing, a key is not unique, or most records differ (another page rather than the same
    // one reloaded).
    bool MergeFrom(const TMemTable &source, const QString &keyFields);

    // --- Random access by position (0-based, index order) without moving the cursor.
    bool IsNullAt(int position, int field) const;
    QVariant ValueAt(int position, int field) const;
    QString StringAt(int position, int field) const;
    QStringView StringViewAt(int position, int field) const;
    int IntegerAt(int position, int field) const;
    double FloatAt(int position, int field) const;

    // --- Notifications for the grids.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

Q_SIGNALS:
    void AboutToReset();
    void Reset();
    // The records at positions first..last (inclusive): every insert and removal, one record's
    // or a run's.
    void RecordsAboutToBeInserted(int first, int last);
    void RecordsInserted(int first, int last);
    void RecordsAboutToBeRemoved(int first, int last);
    void RecordsRemoved(int first, int last);
    // `to` is the record's position once the move is done.
    void RecordAboutToBeMoved(int from, int to);
    void RecordMoved(int from, int to);
    // Any values of the records first..last (too many changes to list them field by field).
    void RecordsChanged(int first, int last);
    // The records first..last each changed some of these fields (indexes, ascending): a post's
    // record, or a merged reload's run of records that changed the same fields.
    void RangeFieldsChanged(int first, int last, const QList<int> &fields);
    void CurrentChanged(int position); // -1: no current record
    // A change has been announced whole: sent once after the last signal of each post, delete,
    // reset and merged reload, and of the changes EnableControls announces (not for a post that
    // changed nothing, nor while the controls are disabled).
    void ChangeAnnounced();

private:
    friend class TField;
    friend class TMemTableAppender;
    struct Storage;

    // The record fields read: the working copy while editing, the new record while appending,
    // else the current record (nullptr when there is none).
    const quint64 *readRecord() const;
    quint64 *workRecord();
    bool fieldIsNull(int field) const;
    QStringView fieldText(int field) const;
    qint64 fieldInt(int field) const;
    double fieldNum(int field) const;
    void setFieldNull(int field);
    void setFieldText(int field, QStringView text);
    void setFieldInt(int field, qint64 value);
    void setFieldNum(int field, double value);
    void fieldChanged(int field);
    void runChangeEvents(const int *fields, int count);
    quint64 *bulkRecord(const int *fields, int count);
    void requireEditing(const TField &field) const;

    // A merge keeps a gap in the records (or in the index's order) while it removes and inserts
    // runs of them: the positions from m_gapAt on lie m_gapSize slots further on.
    int slotOf(int position) const { return position < m_gapAt ? position : position + m_gapSize; }
    int physical(int position) const
    {
        const int slot = slotOf(position);
        return m_indexed ? m_order[std::size_t(slot)] : slot;
    }
    void moveSlots(int from, int to, int count);
    void moveGapTo(int position);
    void closeGap();
    int positionOf(int physicalRow) const;
    int compareRows(int a, int b) const;
    void rebuildOrder();
    void resetStorage();
    void relayout();
    void removePhysical(int physicalRow);
    void checkBrowseMode();
    void requireActive() const;
    void setCurrent(int position);
    void announceCurrent();
    void beginReset();
    void endReset();
    void valuesChanged(int position, const std::vector<int> &fields);
    bool cellMatches(int physicalRow, int field, const QVariant &value, TLocateOptions options) const;
    QString toText(int physicalRow, int field) const;
    QVariant toVariant(int physicalRow, int field) const;
    void resolveSortKeys();

    std::vector<std::unique_ptr<TField>> m_fields;
    QHash<QString, int> m_fieldByName; // lower-case name
    std::unique_ptr<Storage> m_store;
    int m_rows = 0;

    // Records in index order (physical row numbers) while an index is active.
    bool m_indexed = false;
    std::vector<int> m_order;
    std::vector<TSortKey> m_sortKeys;
    struct ResolvedKey { int field; bool descending; bool caseInsensitive; };
    std::vector<ResolvedKey> m_resolvedKeys;
    struct IndexDef { QString name; std::vector<TSortKey> keys; };
    std::vector<IndexDef> m_indexDefs;
    QString m_indexName;

    TDataSetState m_state = TDataSetState::Browse;
    int m_current = -1; // position, -1 when empty
    bool m_eof = true;
    bool m_bof = true;
    int m_editRow = -1; // physical row being edited

    int m_disableCount = 0;
    bool m_pendingReset = false;
    int m_pendingFirst = -1;
    int m_pendingLast = -1;
    std::vector<std::pair<int, int>> m_pendingCells; // (position, field) changed while disabled
    bool m_pendingWide = false;                      // too many to list: the rows' range only
    bool m_merging = false;                          // inside MergeFrom
    int m_gapAt = std::numeric_limits<int>::max();   // no gap outside a merge
    int m_gapSize = 0;
    int m_announcedCurrent = -1;
    int m_changeHandlers = 0; // fields with a change event
};

// Appends the records of a bulk load whose fields are written by kind, the field lists checked
// once for the whole load instead of for every record:
//   auto add = TMemTableAppender::Borrowing(table, textFields, integerFields, realFields, response);
//   for each row: add.Append(texts, integers, reals); ...; table.Post();
// Append does what Append, SetTexts(.., shared), SetIntegers and SetReals do in turn (with the same
// errors), and leaves the new record open; when a value cannot be set the record is cancelled.
// How the records keep their text is named where the appender is made: copied, borrowed from a
// string that stays the caller's, or taken from a string the load consumes.
class TMemTableAppender
{
public:
    // The records copy their text.
    static TMemTableAppender Copying(TMemTable &table, std::vector<int> textFields, std::vector<int> integerFields,
                                     std::vector<int> realFields);
    // The records refer to `shared` (which outlives the appender and stays as it is) instead of
    // copying its text.
    static TMemTableAppender Borrowing(TMemTable &table, std::vector<int> textFields, std::vector<int> integerFields,
                                       std::vector<int> realFields, const QString &shared);
    static TMemTableAppender Borrowing(TMemTable &, std::vector<int>, std::vector<int>, std::vector<int>,
                                       QString &&) = delete; // a temporary would be gone before the records
    // The records refer to `owned`, which the appender takes over (read the rows from Text()):
    // when nothing else refers to its text, ReleaseRead may rewrite it and give its memory back as
    // it goes.
    static TMemTableAppender Consuming(TMemTable &table, std::vector<int> textFields, std::vector<int> integerFields,
                                       std::vector<int> realFields, QString &&owned);
    TMemTableAppender(const TMemTableAppender &) = delete;
    TMemTableAppender &operator=(const TMemTableAppender &) = delete;

    // The string the records refer to (borrowed or consumed; empty when they copy their text).
    const QString &Text() const;

    // One value per field of each list, in the order of the lists.
    void Append(const QStringView *texts, const qint32 *integers, const double *reals);
    // Room for this many more records, made at once instead of as the table grows.
    void Reserve(qsizetype records);

    // For a load that consumes the shared string (made by Consuming) and reads it in order: the text
    // the records appended so far keep is moved to the string's front, and once, about halfway, the
    // memory of what lies between it and `readTo` (where the rows still to come begin) goes back to
    // the system; the rows after that are read in place. So a long list is not held whole beside
    // all its records: the call's peak is the string with the records made by then, or the string
    // less the part given back with all of them, whichever is higher. The point is the first where
    // the second stays within GatherBudget (below), or where the two meet when none does. Call it
    // between records (none open), with `readTo` never going back. It stops for good, leaving the
    // rest as it is, once records were added or removed other than by Append and Post, or a record
    // keeps text from beyond `readTo`; at the first look when the records keep more than
    // KeptShareLimit of the text (moving it costs more than it gives); and once the memory has gone
    // back. Records appended before the appender was made are not touched.
    //
    // Moving the text costs time, so it is done only where the memory it gives back is worth it.
    // The string is a reply's text decoded from UTF-8: once GatherWeighFrom characters are read,
    // the string and the records the list will make are weighed against the UTF-8 size of its text
    // (foreseen from what was read), and where together they come to no more than GatherBudget
    // times that size, nothing more is moved (a list with long Russian texts, or with long rows).
    // Lists of more numbers in shorter rows, mostly ASCII, are gathered.
    //
    // Memory goes back once only: each giving back costs about as much as a megabyte moved, and a
    // page given back that the gathered text then reached would be faulted back in, one page at a
    // time, which costs more than reading the list. The text kept from the rows read in place
    // stays where it is, so the string holds more after the load than if every row were gathered.
    void ReleaseRead(qsizetype readTo);
    static constexpr qsizetype GatherWeighFrom = qsizetype(1) << 16;
    static constexpr double GatherBudget = 2.3;
    // Records that keep more of the text read than this share are not gathered: moving the text
    // would cost more time than the memory it gives back is worth (a list of long names keeps
    // about 60 %, a bid list half).
    using KeptShareLimit = std::ratio<11, 20>;

private:
    struct MovedText
    {
        quint64 *slot;
        std::size_t offset;
        std::size_t length;
    };

    // ReleaseRead's progress: records up to rowsDone keep their text at the string's front, up to
    // cursor; the last text moved lay at [movedFrom, movedEnd) and now starts at movedTo; the
    // memory goes back once the reading stands at releaseAt (characters).
    struct Gathering
    {
        bool on = false;      // gathers, until it stops for good (never for a string not owned)
        bool weighed = false; // worthGathering was asked and releaseAt set
        int firstRow = 0;     // the table's records when the appender was made
        int source = 0;       // the string's number among the table's sources, once known
        int rowsDone = -1;
        int appended = 0; // records appended since rowsDone
        qsizetype readTo = 0;
        qsizetype releaseAt = 0;
        double budgetBytes = 0; // GatherBudget times the list's UTF-8 size, foreseen
        std::size_t cursor = 0;
        std::size_t movedFrom = 0;
        std::size_t movedEnd = 0;
        std::size_t movedTo = 0;
        std::vector<MovedText> moves; // one record's, reused
    };

    TMemTableAppender(TMemTable &table, std::vector<int> textFields, std::vector<int> integerFields,
                      std::vector<int> realFields, const QString *shared);
    TMemTableAppender(TMemTable &table, std::vector<int> textFields, std::vector<int> integerFields,
                      std::vector<int> realFields, QString &&owned);

    void prepare();
    void appendOneByOne(const QStringView *texts, const qint32 *integers, const double *reals);
    bool sharedTextInOrder(int source, qsizetype readTo) const;
    bool worthGathering(qsizetype readTo);
    qsizetype releasePoint(qsizetype readTo) const;
    void giveBackRead(qsizetype readTo);
    void moveSharedText(int source);
    void moveRun(char16_t *base, std::size_t from, std::size_t end);

    TMemTable &m_table;
    std::vector<int> m_texts;
    std::vector<int> m_integers;
    std::vector<int> m_reals;
    QString m_consumed;            // the string taken over by Consuming
    const QString *m_shared;       // the string the records refer to: borrowed, m_consumed, or none
    char16_t *m_owned = nullptr;   // the shared string's characters, when the load owns it
    std::vector<int> m_textSizes;  // the most characters each text field keeps
    std::vector<quint64> m_work;   // the record being made: the listed fields not null, the others null
    unsigned m_layout = 0;         // the table layout the above was made for
    bool m_direct = false;         // every listed field is of its kind
    Gathering m_gather;
};

// Keeps the current record by key across a reload: remembers the key of the current record when
// created, and on Restore (or at the end of its scope) makes the first record with that key
// current again; when no record has it, the cursor stays where the reload left it.
//   { TKeepCurrentByKey keep(cdsDemands, "NumLot"); cdsDemands.CopyFrom(worker); }
class TKeepCurrentByKey
{
public:
    TKeepCurrentByKey(TMemTable &table, const QString &keyFields);
    ~TKeepCurrentByKey();
    TKeepCurrentByKey(const TKeepCurrentByKey &) = delete;
    TKeepCurrentByKey &operator=(const TKeepCurrentByKey &) = delete;

    const QVariantList &Key() const { return m_key; }
    bool Restore(); // true when the record was found; later calls do nothing

private:
    TMemTable &m_table;
    QString m_keyFields;
    QVariantList m_key;
    bool m_done = false;
};

// Grids see whatever happens to the table in this scope as one notification (see DisableControls),
// also when the scope is left by an exception.
class TControlsDisabled
{
public:
    explicit TControlsDisabled(TMemTable &table) : m_table(table) { m_table.DisableControls(); }
    ~TControlsDisabled() { m_table.EnableControls(); }
    TControlsDisabled(const TControlsDisabled &) = delete;
    TControlsDisabled &operator=(const TControlsDisabled &) = delete;

private:
    TMemTable &m_table;
};
