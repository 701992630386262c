#include "common/jpegdecoder.h"

#include "common/decodebudget.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// jpeglib.h first: it says which messages jerror.h names.
#include <jpeglib.h>

#include <jerror.h>

namespace {

struct ErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    JpegDecoder::Outcome outcome;
};

// What the progress monitor follows of the scan being read.
struct Progress
{
    jpeg_progress_mgr manager;
    ErrorManager *errors = nullptr;
    const uchar *data = nullptr;
    bool arithmetic = false;
    int scan = -1;
    JDIMENSION row = 0;    // the iMCU rows of the scan read so far
    qint64 rowStart = 0;   // the bytes read when that row began
    qint64 lastRowBytes = 0;
    qint64 rowBytes = 0;   // the most the last two rows took
};

// Bytes a row of coded data must have taken for its end to be the data's cut rather than the
// picture's plain last part: arithmetic coding legitimately leaves out the zeros its data end
// with, and rows of one plain colour cost it next to nothing.
constexpr qint64 kCarryingRowBytes = 64;

[[noreturn]] void stop(j_common_ptr info, JpegDecoder::Outcome outcome)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    errors->outcome = outcome;
    std::longjmp(errors->jump, 1);
}

[[noreturn]] void errorExit(j_common_ptr info)
{
    stop(info, JpegDecoder::Outcome::Unreadable);
}

// Warnings that mean blocks were not decoded from data of their own end the decode at once: the
// rest of the work is for nothing. Others (extraneous bytes between segments, an unknown JFIF
// revision, a bad colour profile) lose nothing of the picture.
void emitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
        stop(info, JpegDecoder::Outcome::Cut);
    case JWRN_HUFF_BAD_CODE:
#if defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        stop(info, JpegDecoder::Outcome::Damaged);
    default:
        ++info->err->num_warnings;
    }
}

void outputMessage(j_common_ptr)
{
}

// Called between two iMCU rows of every scan read and every row put out. Arithmetic-coded data
// that end before their scan does are decoded on from zeros without a warning: the data stopped
// where they still carried every row is the cut of a file. An ordinary end comes in the last
// rows, or after rows that took next to nothing.
void monitor(j_common_ptr common)
{
    auto *info = reinterpret_cast<j_decompress_ptr>(common);
    auto *progress = reinterpret_cast<Progress *>(info->progress);
    if (DecodeBudget::ending())
        stop(common, JpegDecoder::Outcome::Ended);
    if (!progress->arithmetic || !info->src)
        return;
    const qint64 read = info->src->next_input_byte - progress->data;
    if (info->input_scan_number != progress->scan) {
        progress->scan = info->input_scan_number;
        progress->row = info->input_iMCU_row;
        progress->rowStart = read;
        progress->lastRowBytes = 0;
        progress->rowBytes = 0;
    } else if (info->input_iMCU_row != progress->row) {
        const qint64 rowBytes = (read - progress->rowStart) / qMax<JDIMENSION>(1, info->input_iMCU_row - progress->row);
        progress->rowBytes = qMax(rowBytes, progress->lastRowBytes);
        progress->lastRowBytes = rowBytes;
        progress->row = info->input_iMCU_row;
        progress->rowStart = read;
    }
    const int marker = info->unread_marker;
    const bool restart = marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
    if (marker != 0 && !restart && info->input_iMCU_row + 1 < info->total_iMCU_rows
        && progress->rowBytes >= kCarryingRowBytes)
        stop(common, JpegDecoder::Outcome::Cut);
}

// Adobe writes CMYK inverted; the image reader turns it into RGB this way.
void cmykToRgb(const JSAMPLE *in, QRgb *out, JDIMENSION width)
{
    for (JDIMENSION i = 0; i < width; ++i, in += 4) {
        const int k = in[3];
        out[i] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
    }
}

// Only objects without destructors live in this frame: a jump out of libjpeg leaves it.
Q_NEVER_INLINE JpegDecoder::Outcome work(jpeg_decompress_struct *info, const uchar *data, qint64 size,
                                         int eighths, int quality, qint64 ownBytes, QImage *image, QByteArray *profile)
{
    // Whatever libjpeg allocates for the picture's coefficients, beyond what was judged, fails.
    info->mem->max_memory_to_use = long(qMax<qint64>(1, ownBytes));
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    // The colour profile goes with the picture, as the image reader gives it.
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return JpegDecoder::Outcome::Unreadable;
    reinterpret_cast<Progress *>(info->progress)->arithmetic = info->arith_code;
    JOCTET *icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(info, &icc, &iccSize)) {
        *profile = QByteArray(reinterpret_cast<const char *>(icc), int(iccSize));
        std::free(icc);
    }
    info->scale_num = unsigned(qBound(1, eighths, 8));
    info->scale_denom = 8;
    if (quality < 0)
        quality = 75;
    if (quality < 50) {
        info->dct_method = JDCT_IFAST;
        info->do_fancy_upsampling = FALSE;
    }
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    const bool grey = info->num_components == 1;
    if (cmyk)
        info->out_color_space = JCS_CMYK;
    else if (grey)
        info->out_color_space = JCS_GRAYSCALE;
    else
        info->out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    jpeg_calc_output_dimensions(info);
    const QSize decoded(int(info->output_width), int(info->output_height));
    const QImage::Format format = grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    // A picture of this size kept by the caller is written over rather than made anew.
    if (image->size() != decoded || image->format() != format || !image->isDetached())
        *image = QImage(decoded, format);
    if (image->isNull())
        return JpegDecoder::Outcome::Unreadable;
    // Owned by libjpeg's pool, freed with it.
    JSAMPARRAY cmykRow = cmyk ? (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                           info->output_width * 4, 1)
                              : nullptr;
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        uchar *line = image->scanLine(int(info->output_scanline));
        JSAMPROW row = cmyk ? cmykRow[0] : line;
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            return JpegDecoder::Outcome::Cut;
        if (cmyk)
            cmykToRgb(cmykRow[0], reinterpret_cast<QRgb *>(line), info->output_width);
    }
    jpeg_finish_decompress(info);
    return JpegDecoder::Outcome::Whole;
}

// Where a jump out of libjpeg lands; nothing here changes after the jump is set.
JpegDecoder::Outcome guarded(jpeg_decompress_struct *info, ErrorManager *errors, Progress *progress,
                             const uchar *data, qint64 size, int eighths, int quality, qint64 ownBytes, QImage *image,
                             QByteArray *profile)
{
    if (setjmp(errors->jump))
        return errors->outcome;
    jpeg_create_decompress(info);
    info->progress = &progress->manager;
    return work(info, data, size, eighths, quality, ownBytes, image, profile);
}

} // namespace

int JpegDecoder::eighthsFor(const QSize &size, const QSize &scaledSize)
{
    if (scaledSize.isEmpty() || size.isEmpty())
        return 8;
    // Counted on the sizes libjpeg makes, which round up: an eighth of 7071 is 884, and asking
    // for 884 must not decode at two eighths.
    int eighths = 1;
    while (eighths < 8) {
        const QSize decoded = sizeAt(size, eighths);
        if (decoded.width() >= scaledSize.width() && decoded.height() >= scaledSize.height())
            break;
        ++eighths;
    }
    return eighths;
}

QSize JpegDecoder::sizeAt(const QSize &size, int eighths)
{
    return QSize((size.width() * eighths + 7) / 8, (size.height() * eighths + 7) / 8);
}

JpegDecoder::Outcome JpegDecoder::decode(const uchar *data, qint64 size, int eighths, int quality, qint64 ownBytes,
                                         QImage *image)
{
    if (!data || size <= 0) {
        *image = QImage();
        return Outcome::Unreadable;
    }
    // Zeroed: destroying it is safe however far its creation came.
    jpeg_decompress_struct info = {};
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = errorExit;
    errors.manager.emit_message = emitMessage;
    errors.manager.output_message = outputMessage;
    errors.outcome = Outcome::Unreadable;
    Progress progress;
    progress.manager.progress_monitor = monitor;
    progress.errors = &errors;
    progress.data = data;
    QByteArray profile;
    const Outcome outcome = guarded(&info, &errors, &progress, data, size, eighths, quality, ownBytes, image, &profile);
    jpeg_destroy_decompress(&info);
    if (outcome != Outcome::Whole)
        *image = QImage();
    else if (!profile.isEmpty())
        image->setColorSpace(QColorSpace::fromIccProfile(profile));
    return outcome;
}
