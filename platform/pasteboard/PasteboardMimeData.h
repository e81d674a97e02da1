#pragma once

#include <QByteArray>
#include <QHash>
#include <QMimeData>
#include <QString>
#include <QStringList>

// What the general pasteboard puts on the desktop clipboard: the declared types, with data for the
// ones given so far. A TIFF is offered as a picture as well, so that programs that take only
// images in other formats can paste it (Qt converts the picture for them when asked).
class PasteboardMimeData : public QMimeData {
    Q_OBJECT
public:
    // stamp: the publisher's mark, by which it knows its own object on the clipboard.
    PasteboardMimeData(const QStringList& types, const QHash<QString, QByteArray>& data, quint64 stamp);
    ~PasteboardMimeData() override;

    quint64 stamp() const { return m_stamp; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    bool offersPicture() const;

    QStringList m_types;
    QHash<QString, QByteArray> m_data;
    quint64 m_stamp;
};
