/* gdk-pixbuf loader modules for DG2 pictures, on libdg2.
 *
 * One source, built twice: libpixbufloader-dg2 for image/x-dg2 and, with DG2_LOADER_SPLIT,
 * libpixbufloader-dg2-split for image/x-dg2-split. A module sees bytes only, never a file name;
 * the desktop gives the split-row names a MIME type of their own (data/dgpeek.xml), so a file
 * that reaches the split module had one of those names, and libdg2 is told so.
 *
 * The file arrives in pieces and its size is known only when it ends:
 *   - the header goes to the size callback (which may ask for a smaller picture) and through the
 *     memory rule of every reader (dg2_check_memory);
 *   - the pixel data is kept, and no pixbuf made, until enough of it has come that the cut rule
 *     (dg2_check_cut) can no longer refuse the file, or more than the pixbuf would take, or the
 *     file ends: a junk header that promises gigabytes is refused at the end of its few bytes,
 *     having cost nothing;
 *   - from then on every complete row is decoded into the pixbuf as it comes, and shown through
 *     the updated callback; a scaled load averages the rows into the smaller pixbuf as they come
 *     (boxes of whole source pixels), never holding the picture at full size;
 *   - at the end the rows the file lacks are zeros, as libdg2 reads them everywhere.
 *
 * Only fill_info and fill_vtable are exported (the build hides everything else).
 */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <string.h>

#include <dg2/dg2.h>

#include "platform/system/system.h"

#ifdef DG2_LOADER_SPLIT
/* One of the names the split-row type is given for (data/dgpeek.xml). */
#define DG2_LOADER_NAME "b00.dg2"
#define DG2_LOADER_FORMAT "dg2-split"
#define DG2_LOADER_MIME "image/x-dg2-split"
#define DG2_LOADER_DESCRIPTION "DG2 picture (split rows)"
#else
#define DG2_LOADER_NAME NULL
#define DG2_LOADER_FORMAT "dg2"
#define DG2_LOADER_MIME "image/x-dg2"
#define DG2_LOADER_DESCRIPTION "DG2 picture"
#endif

typedef struct {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;

    /* The header and, for palettized pictures, the palette block: the bytes before the rows. */
    guint8 head[DG2_HEADER_SIZE + DG2_PALETTE_BLOCK_SIZE];
    gsize head_size;   /* bytes of head kept */
    gsize head_wanted; /* 6, then info.data_offset */
    guint64 received;  /* bytes of the file taken so far, up to info.full_size */

    gboolean have_header;
    gboolean failed;        /* an error was reported: nothing more is done */
    gboolean size_only;     /* the size callback asked for no pixels */
    gboolean cut_ruled_out; /* enough has come that the file cannot be cut short */
    dg2_info info;
    gsize row_bytes; /* the bytes of one stored row */

    /* Pixel data not yet decoded: everything until the pixbuf is made, then a part row. */
    GByteArray* pending;

    GdkPixbuf* pixbuf; /* made once the file can no longer be refused */
    guint32 width;     /* the pixbuf's size: the picture's, or smaller for a scaled load */
    guint32 height;
    guint32 rows_done;    /* source rows decoded */
    guint8 palette[1024]; /* blue, green, red, 0 per entry (palettized pictures) */
    guint8* row_rgb;      /* one source row of red, green, blue */
    guint32* sums;        /* a scaled load: per pixbuf column and channel, the box's sum */
    guint32 box_rows;     /* a scaled load: source rows added into sums so far */
} Dg2Context;

static void set_dg2_error(GError** error, int code, const char* what, dg2_status status) {
    g_set_error(error, GDK_PIXBUF_ERROR, code, "%s: %s", what, dg2_strerror(status));
}

/* "The DG2 picture (W x H) is refused: " and libdg2's line for the status. */
static void set_refusal(GError** error, const dg2_info* info, dg2_status status, guint64 at_hand) {
    char line[DG2_DESCRIBE_SIZE];
    g_set_error(error, GDK_PIXBUF_ERROR,
                status == DG2_ENOMEM ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                     : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "The DG2 picture (%u x %u) is refused: %s", (unsigned)info->width,
                (unsigned)info->height, dg2_describe(info, status, at_hand, line, sizeof line));
}

static gpointer dg2_begin_load(GdkPixbufModuleSizeFunc size_func,
                               GdkPixbufModulePreparedFunc prepared_func,
                               GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                               GError** error) {
    (void)error;
    Dg2Context* context = g_new0(Dg2Context, 1);
    context->size_func = size_func;
    context->prepared_func = prepared_func;
    context->updated_func = updated_func;
    context->user_data = user_data;
    context->head_wanted = DG2_HEADER_SIZE;
    context->pending = g_byte_array_new();
    return context;
}

/* The header is in: the picture's size to the caller, the memory rule applied. */
static gboolean take_header(Dg2Context* context, GError** error) {
    dg2_info* info = &context->info;
    dg2_status status = dg2_inspect(context->head, context->head_size, DG2_LOADER_NAME, info);
    if (status != DG2_OK) {
        set_dg2_error(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "Not a DG2 picture", status);
        return FALSE;
    }
    context->have_header = TRUE;
    if (info->width == 0 || info->height == 0) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                    "The DG2 picture is empty (%u x %u)", (unsigned)info->width,
                    (unsigned)info->height);
        return FALSE;
    }
    gint width = (gint)info->width;
    gint height = (gint)info->height;
    if (context->size_func != NULL) {
        context->size_func(&width, &height, context->user_data);
        if (width <= 0 || height <= 0) {
            context->size_only = TRUE;
            return TRUE;
        }
    }
    guint64 at_hand = systemMemoryAtHand();
    dg2_status refused = dg2_check_memory(info, at_hand);
    if (refused != DG2_OK) {
        set_refusal(error, info, refused, at_hand);
        return FALSE;
    }
    if (info->full_size > G_MAXSIZE) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "The DG2 picture is too large to load here");
        return FALSE;
    }
    /* Smaller asked for: decoded at that size. Larger: decoded at the picture's own size, and
     * gdk-pixbuf enlarges it. */
    context->width = (guint32)width < info->width ? (guint32)width : info->width;
    context->height = (guint32)height < info->height ? (guint32)height : info->height;
    context->row_bytes = (gsize)((info->full_size - info->data_offset) / info->height);
    context->head_wanted = info->data_offset;
    context->received = context->head_size;
    return TRUE;
}

/* The file as it stands (the bytes received so far), as libdg2 describes it. */
static void current_info(const Dg2Context* context, dg2_info* info) {
    dg2_inspect_header(context->head, context->head_size, context->received, DG2_LOADER_NAME, info);
}

/* The pixbuf and the row buffers, and the callers told. */
static gboolean make_pixbuf(Dg2Context* context, GError** error) {
    const dg2_info* info = &context->info;
    context->pixbuf =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, (int)context->width, (int)context->height);
    context->row_rgb = g_try_malloc((gsize)info->width * 3);
    gboolean scaled = context->width != info->width || context->height != info->height;
    if (scaled) {
        context->sums = g_try_malloc0_n((gsize)context->width * 3, sizeof(guint32));
    }
    if (context->pixbuf == NULL || context->row_rgb == NULL || (scaled && context->sums == NULL)) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "Not enough memory for a %u x %u picture", (unsigned)context->width,
                    (unsigned)context->height);
        return FALSE;
    }
    if (info->layout == DG2_LAYOUT_PALETTIZED) {
        /* A palette block cut short reads as zeros, as the rows do. */
        memset(context->head + context->head_size, 0, info->data_offset - context->head_size);
        dg2_convert_palette(context->head + DG2_HEADER_SIZE, context->palette);
    }
    gdk_pixbuf_fill(context->pixbuf, 0x000000ff);
    if (context->prepared_func != NULL) {
        context->prepared_func(context->pixbuf, NULL, context->user_data);
    }
    return TRUE;
}

/* One stored row, of which present bytes are there (the rest read as zero), to
 * context->row_rgb. */
static void row_to_rgb(Dg2Context* context, const guint8* stored, gsize present) {
    const dg2_info* info = &context->info;
    dg2_row_to_rgb(info, stored, present, context->palette, DG2_RGB8, context->row_rgb,
                   (gsize)info->width * 3);
}

static void show_row(Dg2Context* context, guint32 y) {
    if (context->updated_func != NULL) {
        context->updated_func(context->pixbuf, 0, (int)y, (int)context->width, 1,
                              context->user_data);
    }
}

/* The pixbuf row of source row sy: the row itself at full size; for a scaled load the box row
 * whose source rows [y * H / h, (y + 1) * H / h) it ends. */
static void put_row(Dg2Context* context, const guint8* stored, gsize present) {
    row_to_rgb(context, stored, present);
    guint32 sy = context->rows_done++;
    guint8* pixels = gdk_pixbuf_get_pixels(context->pixbuf);
    gsize stride = (gsize)gdk_pixbuf_get_rowstride(context->pixbuf);
    guint32 source_width = context->info.width;
    guint32 source_height = context->info.height;
    if (context->sums == NULL) {
        memcpy(pixels + (gsize)sy * stride, context->row_rgb, (gsize)source_width * 3);
        show_row(context, sy);
        return;
    }
    guint32 width = context->width;
    guint32 height = context->height;
    const guint8* rgb = context->row_rgb;
    for (guint32 x = 0; x < width; x++) {
        guint32 from = (guint32)((guint64)x * source_width / width);
        guint32 to = (guint32)((guint64)(x + 1) * source_width / width);
        guint32* sum = context->sums + 3 * x;
        for (guint32 sx = from; sx < to; sx++) {
            sum[0] += rgb[3 * sx];
            sum[1] += rgb[3 * sx + 1];
            sum[2] += rgb[3 * sx + 2];
        }
    }
    context->box_rows++;
    /* The pixbuf row whose box holds sy; it is complete when sy is the box's last row. */
    guint32 y = (guint32)((guint64)sy * height / source_height);
    while (y > 0 && (guint64)y * source_height / height > sy) {
        y--;
    }
    while ((guint64)(y + 1) * source_height / height <= sy) {
        y++;
    }
    if ((guint64)(y + 1) * source_height / height != (guint64)sy + 1) {
        return;
    }
    guint8* out = pixels + (gsize)y * stride;
    for (guint32 x = 0; x < width; x++) {
        guint32 from = (guint32)((guint64)x * source_width / width);
        guint32 to = (guint32)((guint64)(x + 1) * source_width / width);
        guint64 count = (guint64)(to - from) * context->box_rows;
        for (int c = 0; c < 3; c++) {
            guint32* sum = context->sums + 3 * x + c;
            out[3 * x + c] = (guint8)((*sum + count / 2) / count);
            *sum = 0;
        }
    }
    context->box_rows = 0;
    show_row(context, y);
}

/* Decodes the complete rows that are pending. */
static void put_pending_rows(Dg2Context* context) {
    gsize at = 0;
    GByteArray* pending = context->pending;
    while (pending->len - at >= context->row_bytes && context->rows_done < context->info.height) {
        put_row(context, pending->data + at, context->row_bytes);
        at += context->row_bytes;
    }
    g_byte_array_remove_range(pending, 0, (guint)at);
}

static gboolean dg2_load_increment(gpointer data, const guchar* buf, guint count, GError** error) {
    Dg2Context* context = data;
    if (context->size_only || context->failed) {
        return !context->failed;
    }
    /* The header, then the palette block. */
    while (count > 0 && context->head_size < context->head_wanted) {
        gsize take = context->head_wanted - context->head_size;
        take = take < count ? take : count;
        memcpy(context->head + context->head_size, buf, take);
        context->head_size += take;
        buf += take;
        count -= (guint)take;
        if (!context->have_header && context->head_size == DG2_HEADER_SIZE) {
            if (!take_header(context, error)) {
                context->failed = TRUE;
                return FALSE;
            }
            if (context->size_only) {
                return TRUE;
            }
        }
        if (context->have_header) {
            context->received = context->head_size;
        }
    }
    if (!context->have_header) {
        return TRUE;
    }
    /* The rows: nothing past the complete file's size is kept. */
    guint64 room = context->info.full_size - context->received;
    if (count > room) {
        count = (guint)room;
    }
    if ((guint64)context->pending->len + count > G_MAXUINT) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "The DG2 picture is too large to load here");
        context->failed = TRUE;
        return FALSE;
    }
    g_byte_array_append(context->pending, buf, count);
    context->received += count;
    if (context->pixbuf == NULL && context->head_size == context->head_wanted) {
        /* Made once the cut rule can no longer refuse the file, or once the file holds more
         * bytes than the pixbuf takes (a scaled load's small pixbuf costs no more than what is
         * kept). Should the file then be refused at its end, nothing was shown. */
        dg2_info now;
        current_info(context, &now);
        guint64 pixbuf_bytes = (guint64)context->width * context->height * 3;
        context->cut_ruled_out = dg2_check_cut(&now) == DG2_OK;
        if (!context->cut_ruled_out && context->pending->len < pixbuf_bytes) {
            return TRUE;
        }
        if (!make_pixbuf(context, error)) {
            context->failed = TRUE;
            return FALSE;
        }
        put_pending_rows(context);
        /* What was kept goes; a part row stays. */
        GByteArray* rest = g_byte_array_sized_new((guint)context->row_bytes);
        g_byte_array_append(rest, context->pending->data, context->pending->len);
        g_byte_array_unref(context->pending);
        context->pending = rest;
        return TRUE;
    }
    if (context->pixbuf != NULL) {
        put_pending_rows(context);
    }
    return TRUE;
}

/* The end of the file: refused when cut short, else its last rows, zeros where it ends. */
static gboolean finish(Dg2Context* context, GError** error) {
    if (!context->have_header) {
        dg2_info info;
        set_dg2_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Not a DG2 picture",
                      dg2_inspect(context->head, context->head_size, NULL, &info));
        return FALSE;
    }
    if (!context->cut_ruled_out) {
        dg2_info now;
        current_info(context, &now);
        dg2_status status = dg2_check_cut(&now);
        if (status != DG2_OK) {
            set_refusal(error, &now, status, 0);
            return FALSE;
        }
    }
    if (context->pixbuf == NULL && !make_pixbuf(context, error)) {
        return FALSE;
    }
    put_pending_rows(context);
    if (context->pending->len > 0 && context->rows_done < context->info.height) {
        /* The part row the file ends in, and the rows it lacks, black. */
        put_row(context, context->pending->data, context->pending->len);
    }
    while (context->rows_done < context->info.height) {
        put_row(context, NULL, 0);
    }
    return TRUE;
}

static gboolean dg2_stop_load(gpointer data, GError** error) {
    Dg2Context* context = data;
    gboolean ok = TRUE;
    if (context->failed) {
        ok = FALSE;
    } else if (!context->size_only) {
        ok = finish(context, error);
    }
    if (context->pixbuf != NULL) {
        g_object_unref(context->pixbuf);
    }
    g_byte_array_unref(context->pending);
    g_free(context->row_rgb);
    g_free(context->sums);
    g_free(context);
    return ok;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->begin_load = dg2_begin_load;
    module->stop_load = dg2_stop_load;
    module->load_increment = dg2_load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    /* No signature: two letters cannot tell a DG2 file, its name (the MIME type) does. */
    static GdkPixbufModulePattern signature[] = {{NULL, NULL, 0}};
    static gchar* mime_types[] = {DG2_LOADER_MIME, NULL};
    static gchar* extensions[] = {"dg2", NULL};
    info->name = DG2_LOADER_FORMAT;
    info->signature = signature;
    info->description = DG2_LOADER_DESCRIPTION;
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "";
}
