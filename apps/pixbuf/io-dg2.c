/* gdk-pixbuf loader module for DG2 pictures, on libdg2.
 *
 * The file arrives in pieces. Once the 6-byte header is in, the picture's size goes to the
 * loader's size callback and a black pixbuf of that size to its prepared callback (unless it
 * would take more than half of the memory at hand, which is an error); the bytes are
 * kept (no more than a complete file of that picture holds) and decoded in one call at the end,
 * which fills what a cut file lacks with zeros, as libdg2 does everywhere. Pixels are libdg2's
 * true-colour decode; palettized pictures come through their palette.
 *
 * The module sees bytes only, never a file name, so a split-row picture decodes as plain direct
 * colour; the thumbnailer (dg2 thumbnail) has the path and decodes it in its layout.
 *
 * Only fill_info and fill_vtable are exported (the build hides everything else).
 */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <string.h>

#include <dg2/dg2.h>

#include "platform/system/system.h"

typedef struct {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;

    guint8* data;
    gsize size;     /* bytes kept */
    gsize capacity; /* bytes allocated */
    gsize wanted;   /* bytes worth keeping: the header, then the complete file's size */

    gboolean have_header;
    gboolean failed;    /* an error was reported: nothing more is done */
    gboolean size_only; /* the size callback asked for no pixels */
    dg2_info info;
    GdkPixbuf* pixbuf;
} Dg2Context;

static void set_dg2_error(GError** error, int code, const char* what, dg2_status status) {
    g_set_error(error, GDK_PIXBUF_ERROR, code, "%s: %s", what, dg2_strerror(status));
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
    context->wanted = DG2_HEADER_SIZE;
    return context;
}

/* Keeps up to context->wanted bytes of buf. */
static gboolean keep_bytes(Dg2Context* context, const guint8* buf, gsize count, GError** error) {
    gsize room = context->wanted - context->size;
    if (count > room) {
        count = room;
    }
    if (count == 0) {
        return TRUE;
    }
    if (context->size + count > context->capacity) {
        /* Doubling, capped at the bytes wanted: a file of n bytes costs O(n) copying. */
        gsize capacity = context->capacity < 4096 ? 4096 : context->capacity;
        while (capacity < context->size + count) {
            capacity = capacity > G_MAXSIZE / 2 ? G_MAXSIZE : capacity * 2;
        }
        if (capacity > context->wanted) {
            capacity = context->wanted;
        }
        guint8* data = g_try_realloc(context->data, capacity);
        if (data == NULL) {
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to load the DG2 file");
            return FALSE;
        }
        context->data = data;
        context->capacity = capacity;
    }
    memcpy(context->data + context->size, buf, count);
    context->size += count;
    return TRUE;
}

/* The header is in: the picture's size to the caller, the pixbuf prepared. */
static gboolean take_header(Dg2Context* context, GError** error) {
    dg2_status status = dg2_inspect(context->data, context->size, NULL, &context->info);
    if (status != DG2_OK) {
        set_dg2_error(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "Not a DG2 picture", status);
        return FALSE;
    }
    context->have_header = TRUE;
    const dg2_info* info = &context->info;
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
        if (width == 0 || height == 0) {
            context->size_only = TRUE;
            return TRUE;
        }
    }
    /* No picture past half of the memory at hand, the rule of every reader of untrusted files.
     * (Whether the file is cut short is known only once all of it has come.) */
    guint64 at_hand = systemMemoryAtHand();
    dg2_status refused = dg2_check_memory(info, at_hand);
    if (refused != DG2_OK) {
        char line[DG2_DESCRIBE_SIZE];
        g_set_error(error, GDK_PIXBUF_ERROR,
                    refused == DG2_ENOMEM ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                          : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                    "The DG2 picture (%u x %u) is refused: %s", (unsigned)info->width,
                    (unsigned)info->height, dg2_describe(info, refused, at_hand, line, sizeof line));
        return FALSE;
    }
    if (info->full_size > G_MAXSIZE) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "The DG2 picture is too large to load here");
        return FALSE;
    }
    context->wanted = (gsize)info->full_size;
    context->pixbuf =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, (int)info->width, (int)info->height);
    if (context->pixbuf == NULL) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "Not enough memory for a %u x %u picture", (unsigned)info->width,
                    (unsigned)info->height);
        return FALSE;
    }
    gdk_pixbuf_fill(context->pixbuf, 0x000000ff);
    if (context->prepared_func != NULL) {
        context->prepared_func(context->pixbuf, NULL, context->user_data);
    }
    return TRUE;
}

static gboolean dg2_load_increment(gpointer data, const guchar* buf, guint count, GError** error) {
    Dg2Context* context = data;
    if (context->size_only) {
        return TRUE;
    }
    if (!context->have_header) {
        gsize before = context->size;
        if (!keep_bytes(context, buf, count, error)) {
            context->failed = TRUE;
            return FALSE;
        }
        if (context->size < DG2_HEADER_SIZE) {
            return TRUE;
        }
        if (!take_header(context, error)) {
            context->failed = TRUE;
            return FALSE;
        }
        if (context->size_only) {
            return TRUE;
        }
        /* The rest of this piece, now that the complete file's size is known. */
        buf += context->size - before;
        count -= (guint)(context->size - before);
    }
    if (!keep_bytes(context, buf, count, error)) {
        context->failed = TRUE;
        return FALSE;
    }
    return TRUE;
}

static gboolean dg2_stop_load(gpointer data, GError** error) {
    Dg2Context* context = data;
    gboolean ok = TRUE;
    if (context->failed) {
        ok = FALSE;
    } else if (context->size_only) {
        /* Only the size was asked for. */
    } else if (!context->have_header) {
        dg2_info info;
        set_dg2_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Not a DG2 picture",
                      dg2_inspect(context->data, context->size, NULL, &info));
        ok = FALSE;
    } else if (context->pixbuf != NULL) {
        GdkPixbuf* pixbuf = context->pixbuf;
        dg2_status status = dg2_decode_rgb(
            context->data, context->size, NULL, DG2_RGB8, gdk_pixbuf_get_pixels(pixbuf),
            (size_t)gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_get_byte_length(pixbuf));
        if (status != DG2_OK) {
            set_dg2_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                          "The DG2 picture cannot be decoded", status);
            ok = FALSE;
        } else if (context->updated_func != NULL) {
            context->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf),
                                  gdk_pixbuf_get_height(pixbuf), context->user_data);
        }
    }
    if (context->pixbuf != NULL) {
        g_object_unref(context->pixbuf);
    }
    g_free(context->data);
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
    /* Two letters say little: the relevance is kept low. */
    static GdkPixbufModulePattern signature[] = {
        {"DC", NULL, 20},
        {"PP", NULL, 20},
        {NULL, NULL, 0},
    };
    static gchar* mime_types[] = {"image/x-dg2", NULL};
    static gchar* extensions[] = {"dg2", NULL};
    info->name = "dg2";
    info->signature = signature;
    info->description = "DG2 picture";
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "";
}
