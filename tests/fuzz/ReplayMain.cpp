// Feeds every committed corpus entry of one fuzz target to its entry function once, so the
// ordinary (GCC, sanitizer) test run keeps what the fuzzer found fixed without libFuzzer.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

TEST(FuzzCorpus, EveryEntryRunsClean)
{
    static char name[] = "replay";
    static char* argvStore[] = {name, nullptr};
    int argc = 1;
    char** argv = argvStore;
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    const QDir dir(QStringLiteral(KES_FUZZ_CORPUS));
    const QStringList entries = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(entries.isEmpty()) << "no corpus in " << KES_FUZZ_CORPUS;
    for (const QString& entry : entries) {
        QFile f(dir.filePath(entry));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << entry.toStdString();
        const QByteArray bytes = f.readAll();
        SCOPED_TRACE(entry.toStdString());
        // A broken rule aborts, and ctest reports the entry's name from the trace above.
        std::fprintf(stderr, "%s\n", qPrintable(entry));
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()));
    }
}
