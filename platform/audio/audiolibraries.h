#pragma once
// The engine's codec and resampling libraries, loaded when the engine first needs each (platform/lazylib):
// libsndfile for WAV files, libmpg123 for MP3 decoding, libsoxr for a device's rate and LAME for MP3
// encoding. A window that plays nothing loads none of them. Each table is null when its library cannot be
// loaded; the caller then fails as for a file it cannot read or write, and *pWhy (when asked for) says why,
// in the loader's words.

#include <QString>

#include <lame/lame.h>
#include <mpg123.h>
#include <sndfile.h>
#include <soxr.h>

#include "platform/lazylib/lazylibrary.h"

#define VX_SNDFILE_FUNCTIONS(X)                                                                              \
    X(sf_open)                                                                                               \
    X(sf_open_fd) X(sf_open_virtual) X(sf_close) X(sf_seek) X(sf_readf_float) X(sf_writef_float)             \
        X(sf_write_sync) X(sf_command) X(sf_version_string) X(sf_set_chunk) X(sf_get_chunk_iterator)         \
            X(sf_get_chunk_size) X(sf_get_chunk_data)
struct SSndfile
{
    VX_SNDFILE_FUNCTIONS(VX_LAZY_MEMBER)
};
const SSndfile* Sndfile(QString* pWhy = nullptr);

#define VX_MPG123_FUNCTIONS(X)                                                                               \
    X(mpg123_init)                                                                                           \
    X(mpg123_new) X(mpg123_delete) X(mpg123_param) X(mpg123_format_none) X(mpg123_format)                    \
        X(mpg123_replace_reader_handle) X(mpg123_open_handle) X(mpg123_close) X(mpg123_decode_frame)
struct SMpg123
{
    VX_MPG123_FUNCTIONS(VX_LAZY_MEMBER)
};
// Initialised once for the process.
const SMpg123* Mpg123(QString* pWhy = nullptr);

#define VX_SOXR_FUNCTIONS(X)                                                                                 \
    X(soxr_io_spec) X(soxr_quality_spec) X(soxr_create) X(soxr_process) X(soxr_delete)
struct SSoxr
{
    VX_SOXR_FUNCTIONS(VX_LAZY_MEMBER)
};
const SSoxr* Soxr(QString* pWhy = nullptr);

#define VX_LAME_FUNCTIONS(X)                                                                                 \
    X(lame_init)                                                                                             \
    X(lame_close) X(lame_init_params) X(lame_set_num_channels) X(lame_set_in_samplerate)                     \
        X(lame_set_out_samplerate) X(lame_set_mode) X(lame_set_quality) X(lame_set_write_id3tag_automatic)   \
            X(lame_set_findReplayGain) X(lame_set_VBR) X(lame_set_VBR_quality)                               \
                X(lame_set_VBR_min_bitrate_kbps) X(lame_set_VBR_max_bitrate_kbps) X(lame_set_brate)          \
                    X(lame_set_bWriteVbrTag) X(lame_get_out_samplerate) X(lame_get_version) X(lame_get_mode) \
                        X(lame_get_brate) X(lame_get_lowpassfreq) X(lame_get_quality)                        \
                            X(lame_get_encoder_delay) X(lame_get_encoder_padding) X(lame_get_frameNum)       \
                                X(lame_get_lametag_frame) X(lame_encode_buffer_ieee_float)                   \
                                    X(lame_encode_flush) X(get_lame_version) X(get_lame_very_short_version)  \
                                        X(get_lame_version_numerical)
struct SLame
{
    VX_LAME_FUNCTIONS(VX_LAZY_MEMBER)
};
const SLame* Lame(QString* pWhy = nullptr);
