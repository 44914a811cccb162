// Replays every stored fuzz input through its target: a parser fault that the fuzzer found once
// stays a failing test until it is mended, in every build (the sanitizer build included).

#include "fuzz_target.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <string>

namespace {

QString corpus_dir(const char* target)
{
    return QStringLiteral(QV_FUZZ_CORPUS_DIR) + u'/' + QLatin1String(target);
}

std::string target_name(const testing::TestParamInfo<qv::fuzz::Target>& info)
{
    return info.param.name;
}

class CorpusReplay : public testing::TestWithParam<qv::fuzz::Target> {};

TEST_P(CorpusReplay, EveryStoredInputIsHandled)
{
    const qv::fuzz::Target target = GetParam();
    const QDir dir(corpus_dir(target.name));
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no stored inputs in " << dir.path().toStdString();
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << info.filePath().toStdString();
        const QByteArray bytes = file.readAll();
        SCOPED_TRACE(info.fileName().toStdString());
        try {
            target.run(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "escaped: " << error.what();
        }
    }
}

std::vector<qv::fuzz::Target> sorted_targets()
{
    auto all = qv::fuzz::targets();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
    return all;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, testing::ValuesIn(sorted_targets()), target_name);

}  // namespace
