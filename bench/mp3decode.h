#pragma once

#include <QFile>
#include <QString>

#include <mpg123.h>

#include <cstdint>
#include <vector>

// Every sample a gapless decoder gives back, read by libmpg123 from the start to the end as interleaved
// floats: the reference of every MP3 read in the tests and benchmarks. The blocks go to the visitor with the
// channel count, visit(const float* samples, int64_t count, int channels); the rate goes to pRate. False when
// the file cannot be opened.
template <class Visit> bool DecodeMp3Blocks(const QString& path, Visit&& visit, int* pRate = nullptr)
{
    static const int init = mpg123_init();
    (void)init;
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    long rate = 0;
    int channels = 1;
    int encoding = 0;
    const bool bOpen = mpg123_open(mh, QFile::encodeName(path).constData()) == MPG123_OK &&
                       mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK;
    std::vector<float> block(1 << 16);
    while (bOpen)
    {
        size_t got = 0;
        err = mpg123_read(mh, reinterpret_cast<unsigned char*>(block.data()), block.size() * sizeof(float),
                          &got);
        if (got > 0)
            visit(block.data(), static_cast<int64_t>(got / sizeof(float)), channels);
        if (err != MPG123_OK && err != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    if (pRate)
        *pRate = static_cast<int>(rate);
    return bOpen;
}
