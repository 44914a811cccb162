/*
 * Reads and writes one JSON object per file, going to the disk on each call. Reading has three
 * outcomes that the callers rely on: a missing or broken file gives an empty object, an unreadable
 * one gives none, and a good one gives its content. load() folds none into an empty object, while
 * update() stops on it before anything is written. Broken content is renamed out of the way first,
 * so the next save does not overwrite it.
 */
#include "qv_term_desktop/runtime/config/json_store.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/set_aside.h"
#include "qv_term_desktop/wire/tree.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace qv::config {
namespace {

const qv::log::Module logger("qv_term_desktop.config.store");

std::string utf8(const QString& s)
{
    return s.toStdString();
}

}  // namespace

JsonStore::JsonStore(QString path, Access access) : path_(std::move(path)), access_(access)
{}

wire::Json JsonStore::load() const
{
    return read().value_or(wire::Json::object());
}

std::optional<wire::Json> JsonStore::read() const
{
    QFile file(path_);
    // A missing file is an empty object and not none, so update() can create the file from its
    // patch.
    if (!file.exists()) {
        return wire::Json::object();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logger()->warn("Не удалось прочитать {} ({}), используются значения по умолчанию", utf8(path_),
                       utf8(file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        logger()->warn("Не удалось прочитать {} ({}), используются значения по умолчанию", utf8(path_),
                       utf8(file.errorString()));
        return std::nullopt;
    }
    file.close();

    // The tree reader refuses a byte-order mark, a NUL byte, nesting deeper than the tree limit
    // (it would cost the stack on reading and quadratic indentation on writing) and integers it
    // could not write back as they stand.
    wire::TreeRefusal why;
    const wire::Json data = wire::bounded_tree(std::string_view(bytes.constData(), std::size_t(bytes.size())), &why);
    if (data.is_discarded()) {
        quarantine(why.rule == "json_depth"
                       ? QStringLiteral("JSON вложен глубже %1 уровней").arg(wire::MAX_TREE_DEPTH)
                       : QStringLiteral("JSON не разобран: %1").arg(QString::fromStdString(why.message)));
        return wire::Json::object();
    }
    if (!data.is_object()) {
        quarantine(QStringLiteral("в файле нет JSON-объекта"));
        return wire::Json::object();
    }
    return data;
}

void JsonStore::save(const wire::Json& data) const
{
    write_file_atomic(path_, serialise(data), access_);
}

void JsonStore::update(const wire::Json& patch) const
{
    std::optional<wire::Json> read_back = read();
    if (!read_back) {
        throw std::runtime_error("cannot read " + utf8(path_) + ": the file is left unchanged");
    }
    wire::Json data = std::move(*read_back);
    for (const auto& [key, value] : patch.items()) {
        // Patching {"a":{"x":1}} with {"a":{"y":2}} leaves only y under a; a null in the patch is
        // stored as null and does not remove the key.
        data[key] = value;
    }
    save(data);
}

QByteArray JsonStore::serialise(const wire::Json& data)
{
    // With the replace handler, invalid UTF-8 inside a string is written as U+FFFD; the default
    // handler would throw and the save would fail.
    const std::string text = data.dump(2, ' ', false, wire::Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void JsonStore::quarantine(const QString& reason) const
{
    const QString bad = path_ + QStringLiteral(".bad");
    // On POSIX systems rename replaces an existing target, so an earlier ".bad" file gives way to
    // the newest one.
    if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(bad).constData()) == 0) {
        logger()->warn("Файл {} повреждён ({}), перемещён в {}; используются значения по умолчанию", utf8(path_),
                       utf8(reason), utf8(bad));
        // Noted only after a successful move, since the entry names the place where the file is
        // now.
        note_set_aside({path_, bad});
    } else {
        logger()->warn("Файл {} повреждён ({}) и не перемещён ({}); используются значения по умолчанию", utf8(path_),
                       utf8(reason), utf8(last_error_text()));
    }
}

}  // namespace qv::config
