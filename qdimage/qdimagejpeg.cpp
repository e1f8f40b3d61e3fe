/*
 * Encodes and decodes JPEG pictures with libjpeg, working entirely in memory. The callbacks
 * replace libjpeg's error, source and destination handling: a fatal error frees the codec state
 * and jumps back to the setjmp in readHeader, decompress or compress, which then returns a failure
 * value. Decoding reads the object's data into a three-component raw image. Encoding writes to a
 * temporary buffer that grows on demand and is copied into the object's data at the end. Rows are
 * flipped both ways, because raw images here keep the bottom row first.
 */
#include "qdimagejpeg.h"

#include "qderror.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace
{

// libjpeg's error manager with the recovery point of the call in progress.
struct JpegErrorManager
{
    // Must stay the first member: the callbacks receive a pointer to it and cast that back to
    // JpegErrorManager.
    jpeg_error_mgr mPub;
    std::jmp_buf mSetjmpBuffer;
};

} // namespace

// libjpeg's callbacks; C code calls them, so they never throw.
struct QDImageJPEGCallbacks
{
    static void errorOutputMessage(j_common_ptr cinfo)
    {
        // JMSG_LENGTH_MAX is the size format_message requires of its buffer.
        char buffer[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, buffer);
        const std::string error(buffer);
        QDImage::setLastError(error);
        QD_LOG_WARN() << "QDImageJPEG " << (cinfo->is_decompressor ? "decode " : "encode ")
                      << " failed: " << error;
    }

    // libjpeg passes a negative level for damaged data it can work round, and zero or more for
    // trace messages. Just the first warning is printed unless trace_level is 3 or higher, but
    // each one is counted, and decode later reads that count.
    static void errorEmitMessage(j_common_ptr cinfo, int msg_level)
    {
        jpeg_error_mgr* err = cinfo->err;
        if (msg_level < 0)
        {
            if (err->num_warnings == 0 || err->trace_level >= 3)
            {
                (*err->output_message)(cinfo);
            }
            err->num_warnings++;
        }
        else if (err->trace_level >= msg_level)
        {
            (*err->output_message)(cinfo);
        }
    }

    // libjpeg requires that this function does not return. The message comes first, since it needs
    // the codec state; jpeg_destroy then frees that state, so the setjmp branches have nothing
    // left to release and simply return.
    static void errorExit(j_common_ptr cinfo)
    {
        (*cinfo->err->output_message)(cinfo);
        jpeg_destroy(cinfo);
        std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->mSetjmpBuffer, 1);
    }

    // Nothing to set up or release: installSource has already pointed libjpeg at the whole image.
    static void decodeInitSource(j_decompress_ptr) {}
    static void decodeTermSource(j_decompress_ptr) {}

    static boolean decodeFillInputBuffer(j_decompress_ptr cinfo)
    {
        // The whole image is in the buffer: asking for more means it was cut.
        cinfo->err->msg_code = JERR_INPUT_EMPTY;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
        // Not reached, since errorExit jumps away; it is here to satisfy the signature.
        return TRUE;
    }

    static void decodeSkipInputData(j_decompress_ptr cinfo, long num_bytes)
    {
        jpeg_source_mgr* src = cinfo->src;
        // libjpeg expects a zero or negative count to do nothing, and the cast to size_t below
        // would turn a negative one into a huge skip.
        if (num_bytes <= 0)
        {
            return;
        }
        if (std::size_t(num_bytes) > src->bytes_in_buffer)
        {
            // Never past the end: the next read fails as a cut image.
            src->next_input_byte += src->bytes_in_buffer;
            src->bytes_in_buffer = 0;
            return;
        }
        src->next_input_byte += num_bytes;
        src->bytes_in_buffer -= std::size_t(num_bytes);
    }

    static void encodeInitDestination(j_compress_ptr cinfo)
    {
        auto* self = static_cast<QDImageJPEG*>(cinfo->client_data);
        cinfo->dest->next_output_byte = self->mOutputBuffer;
        cinfo->dest->free_in_buffer = std::size_t(self->mOutputBufferSize);
    }

    // Called when the buffer is full. It doubles the buffer and lets libjpeg carry on behind the
    // old bytes: a full buffer of 197632 becomes 395264, with writing resumed at offset 197632 and
    // as many bytes free.
    static boolean encodeEmptyOutputBuffer(j_compress_ptr cinfo)
    {
        auto* self = static_cast<QDImageJPEG*>(cinfo->client_data);
        const std::int64_t old_size = self->mOutputBufferSize;
        // The new size must still fit the int32 mOutputBufferSize; beyond that, the case is
        // handled like a failed malloc.
        auto* new_buffer = old_size * 2 <= 0x7fffffff
                               ? static_cast<std::uint8_t*>(std::malloc(std::size_t(old_size * 2)))
                               : nullptr;
        if (!new_buffer)
        {
            // Ends the encode through the recovery point like any libjpeg error.
            self->setLastError(
                "Out of memory in QDImageJPEG::encodeEmptyOutputBuffer( j_compress_ptr cinfo )");
            QD_LOG_WARN() << "Out of memory in QDImageJPEG::encodeEmptyOutputBuffer( j_compress_ptr cinfo )";
            // mOutputBuffer is left in place here, and encode frees it once compress has returned
            // false.
            jpeg_destroy(reinterpret_cast<j_common_ptr>(cinfo));
            std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->mSetjmpBuffer, 1);
        }
        // Copies the full old size and ignores free_in_buffer, which libjpeg does not keep up to
        // date when it makes this call.
        std::memcpy(new_buffer, self->mOutputBuffer, std::size_t(old_size));
        std::free(self->mOutputBuffer);
        self->mOutputBuffer = new_buffer;
        cinfo->dest->next_output_byte = new_buffer + old_size;
        cinfo->dest->free_in_buffer = std::size_t(old_size);
        self->mOutputBufferSize = std::int32_t(old_size * 2);
        return TRUE;
    }

    // Runs inside jpeg_finish_compress. The bytes used are the buffer size less what is still
    // free: 197632 with 180000 free leaves 17632, which are copied into the object's own data.
    static void encodeTermDestination(j_compress_ptr cinfo)
    {
        auto* self = static_cast<QDImageJPEG*>(cinfo->client_data);
        const std::int32_t final_size = self->mOutputBufferSize - std::int32_t(cinfo->dest->free_in_buffer);
        if (final_size > 0 && self->allocateData(final_size))
        {
            std::memcpy(self->getData(), self->mOutputBuffer, std::size_t(final_size));
        }
    }

    static void setupErrors(JpegErrorManager& jerr)
    {
        // Fills in the defaults, including format_message, so it has to come before the three
        // replacements.
        jpeg_std_error(&jerr.mPub);
        jerr.mPub.error_exit = &errorExit;
        jerr.mPub.emit_message = &errorEmitMessage;
        jerr.mPub.output_message = &errorOutputMessage;
    }

    static void installSource(jpeg_decompress_struct& cinfo, const std::uint8_t* data, std::int32_t size)
    {
        // Taken from libjpeg's permanent pool, which jpeg_destroy releases, so it is not freed
        // separately. The pool exists only after jpeg_create_decompress, so that call must come
        // first.
        cinfo.src = static_cast<jpeg_source_mgr*>((*cinfo.mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
        cinfo.src->init_source = &decodeInitSource;
        cinfo.src->fill_input_buffer = &decodeFillInputBuffer;
        cinfo.src->skip_input_data = &decodeSkipInputData;
        cinfo.src->resync_to_restart = &jpeg_resync_to_restart;
        cinfo.src->term_source = &decodeTermSource;
        // libjpeg reads the object's data in place, so that buffer must not change until the
        // decompressor is destroyed.
        cinfo.src->next_input_byte = data;
        cinfo.src->bytes_in_buffer = std::size_t(size);
        cinfo.mem->max_memory_to_use = QDImageJPEG::MAX_LIBJPEG_MEMORY;
    }

    // Frames holding the recovery point keep no objects with destructors.
    static bool readHeader(QDImageJPEG* self)
    {
        jpeg_decompress_struct cinfo;
        JpegErrorManager jerr;
        setupErrors(jerr);
        // Set before jpeg_create_decompress, which may already report errors and keeps this
        // pointer while clearing the rest of the struct.
        cinfo.err = &jerr.mPub;
        // Returns zero when first called and 1 when a callback jumps back. It has to be armed
        // before any libjpeg call that can fail.
        if (setjmp(jerr.mSetjmpBuffer))
        {
            return false;
        }
        jpeg_create_decompress(&cinfo);
        installSource(cinfo, self->getData(), self->getDataSize());
        jpeg_read_header(&cinfo, TRUE);
        // Three components whatever the file holds, because decompress asks libjpeg for RGB even
        // from a greyscale picture.
        self->setSize(std::int32_t(cinfo.image_width), std::int32_t(cinfo.image_height), 3);
        jpeg_destroy_decompress(&cinfo);
        return true;
    }

    // 0 on success, 1 after a libjpeg error, 2 when the raw image cannot hold
    // the picture.
    static int decompress(QDImageJPEG* self, QDImageRaw* raw_image, long* warnings)
    {
        jpeg_decompress_struct cinfo;
        JpegErrorManager jerr;
        setupErrors(jerr);
        cinfo.err = &jerr.mPub;
        if (setjmp(jerr.mSetjmpBuffer))
        {
            return 1;
        }
        jpeg_create_decompress(&cinfo);
        installSource(cinfo, self->getData(), self->getDataSize());
        jpeg_read_header(&cinfo, TRUE);
        self->setSize(std::int32_t(cinfo.image_width), std::int32_t(cinfo.image_height), 3);
        // The limits are tested before the casts to 16 bits, and resize must succeed before any
        // row is written.
        if (cinfo.image_width > std::uint32_t(QDImage::MAX_IMAGE_DIMENSION) ||
            cinfo.image_height > std::uint32_t(QDImage::MAX_IMAGE_DIMENSION) ||
            !raw_image->resize(std::uint16_t(cinfo.image_width), std::uint16_t(cinfo.image_height), 3))
        {
            jpeg_destroy_decompress(&cinfo);
            return 2;
        }
        // Must be set between jpeg_read_header, which picks default output settings, and
        // jpeg_start_decompress, which fixes them. Three bytes per pixel match the raw image just
        // resized.
        cinfo.out_color_space = JCS_RGB;
        cinfo.out_color_components = 3;
        jpeg_start_decompress(&cinfo);
        const std::size_t row_stride = std::size_t(cinfo.output_width) * 3;
        // Start of the last row in memory, which receives the top line of the picture. With a
        // height of 4, scanline 0 goes to row 3 and scanline 3 to row 0.
        std::uint8_t* last_row = raw_image->getData() + row_stride * (cinfo.output_height - 1);
        while (cinfo.output_scanline < cinfo.output_height)
        {
            JSAMPROW row = last_row - row_stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        *warnings = jerr.mPub.num_warnings;
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }

    static bool compress(QDImageJPEG* self, const QDImageRaw* raw_image)
    {
        jpeg_compress_struct cinfo;
        JpegErrorManager jerr;
        setupErrors(jerr);
        cinfo.err = &jerr.mPub;
        if (setjmp(jerr.mSetjmpBuffer))
        {
            return false;
        }
        jpeg_create_compress(&cinfo);
        // The destination callbacks find the image object through this pointer. It is set after
        // jpeg_create_compress and before jpeg_start_compress, which makes the first of those
        // calls.
        cinfo.client_data = self;
        cinfo.dest = static_cast<jpeg_destination_mgr*>((*cinfo.mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(jpeg_destination_mgr)));
        cinfo.dest->next_output_byte = self->mOutputBuffer;
        cinfo.dest->free_in_buffer = std::size_t(self->mOutputBufferSize);
        cinfo.dest->init_destination = &encodeInitDestination;
        cinfo.dest->empty_output_buffer = &encodeEmptyOutputBuffer;
        cinfo.dest->term_destination = &encodeTermDestination;
        cinfo.image_width = raw_image->getWidth();
        cinfo.image_height = raw_image->getHeight();
        cinfo.input_components = raw_image->getComponents();
        cinfo.in_color_space = raw_image->getComponents() == 1 ? JCS_GRAYSCALE : JCS_RGB;
        // Needs in_color_space to be set already, and resets the quality, so jpeg_set_quality has
        // to follow it.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, self->mEncodeQuality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        const std::size_t row_stride = std::size_t(raw_image->getWidth()) * raw_image->getComponents();
        const std::uint8_t* data = raw_image->getData();
        while (cinfo.next_scanline < cinfo.image_height)
        {
            JSAMPROW row =
                const_cast<JSAMPROW>(data + row_stride * (cinfo.image_height - 1 - cinfo.next_scanline));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        // Flushes the remaining output and calls encodeTermDestination, so mOutputBuffer must
        // still be alive here.
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        return true;
    }
};

QDImageJPEG::QDImageJPEG(std::int32_t quality) : QDImageFormatted(IMAGE_CODEC_JPEG), mEncodeQuality(quality)
{
}

QDImageJPEG::~QDImageJPEG()
{
    std::free(mOutputBuffer);
}

bool QDImageJPEG::updateData()
{
    resetLastError();
    if (!getData() || getDataSize() == 0)
    {
        setLastError("Uninitialized instance of QDImageJPEG");
        return false;
    }
    return QDImageJPEGCallbacks::readHeader(this);
}

// Does all the work in one call and ignores the time limit, so it returns true even on failure.
// Callers learn of a failure from the last error text.
bool QDImageJPEG::decode(QDImageRaw* raw_image, float)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return true;
    }
    resetLastError();
    if (!getData() || getDataSize() == 0)
    {
        setLastError("QDImageJPEG trying to decode an image with no data!");
        return true;
    }
    long warnings = 0;
    // A result of 1 needs no message below, because errorOutputMessage has already stored
    // libjpeg's own text.
    const int result = QDImageJPEGCallbacks::decompress(this, raw_image, &warnings);
    if (result == 2)
    {
        // Sizes from the file that no raw image holds end the decode as a
        // failure rather than by an exception.
        setLastError("QDImageJPEG failed to resize image!");
    }
    else if (result == 0 && warnings > 0)
    {
        setLastError("Unable to decode JPEG image.");
    }
    return true;
}

bool QDImageJPEG::encode(const QDImageRaw* raw_image, float)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    resetLastError();
    const std::int32_t components = raw_image->getComponents();
    if (components != 1 && components != 3)
    {
        setLastError("Unable to encode a JPEG image that doesn't have 1 or 3 components.");
        return false;
    }
    setSize(raw_image->getWidth(), raw_image->getHeight(), components);
    std::free(mOutputBuffer);
    // Cleared at once, so that an early return below does not leave a dangling pointer for the
    // destructor to free again.
    mOutputBuffer = nullptr;
    // Raw size plus 1024 bytes of headroom: 256x256 with 3 components gives 196608 + 1024 =
    // 197632. Small pictures, whose headers may outweigh their pixels, thus seldom need to grow
    // the buffer.
    const std::int64_t size = std::int64_t(getWidth()) * getHeight() * components + 1024;
    // The raw image must really hold all the rows compress will read. The upper limit ensures that
    // at least one doubling fits in an int32, as 0x3fffffff * 2 is 0x7ffffffe.
    if (!raw_image->getData() || std::int64_t(raw_image->getDataSize()) < size - 1024 || size > 0x3fffffff)
    {
        mOutputBufferSize = 0;
        setLastError("Failed to allocate output buffer");
        return false;
    }
    mOutputBufferSize = std::int32_t(size);
    mOutputBuffer = static_cast<std::uint8_t*>(std::malloc(std::size_t(size)));
    if (!mOutputBuffer)
    {
        mOutputBufferSize = 0;
        setLastError("Failed to allocate output buffer");
        return false;
    }
    const bool ok = QDImageJPEGCallbacks::compress(this, raw_image);
    // Freed after success and failure alike: encodeTermDestination has already copied the result,
    // and growth may have replaced the buffer allocated above, so the member is what must be
    // freed.
    std::free(mOutputBuffer);
    mOutputBuffer = nullptr;
    mOutputBufferSize = 0;
    return ok;
}
