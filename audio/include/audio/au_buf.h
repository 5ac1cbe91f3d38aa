// Buffer units: bounded FIFOs of descriptors, each naming one block of planar 32-bit samples,
// between one writer task and one reader task; the nodes and ports that wire producers to
// consumers in lists with their own mutexes; and the linear buffers of the codec tasks.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct au_buf_desc {
    UW w0;
    UW w1;
    UB *data;
    UW bytes;
    UW lof;
    UW w5;
    UW planes;
} au_buf_desc;

typedef struct au_buf_unit {
    H dtq_id;
    H desc_mpl_id;
    H data_mpl_id;
    H pad;
    UW samples;
    UW channels;
    UW unit_bytes;
    UW count;
    UW sample_rate;
    au_buf_desc *rd_desc;
    UB *rd_pos;
    au_buf_desc *wr_desc;
    UB *wr_pos;
    void *dtq_area;
    void *desc_area;
    void *data_area;
} au_buf_unit;

struct au_port;
typedef struct au_node {
    UB kind;
    UB b1;
    UB b2;
    UB state;
    UW channels;
    UW w0;
    UW w1;
    au_buf_unit *unit;
    struct au_port *in_port;
    struct au_port *out_port;
    UW room;   // the producer's per-frame room mark (0 ready, 0xff not)
} au_node;

#define AU_PORT_DISABLED 0u
#define AU_PORT_ENABLED 1u
#define AU_PORT_PREVIEW 2u

typedef struct au_port {
    au_node *owner;
    UB state;
    UB joined;   // the output's mark: mixed into the ring since it became active
    UB pad[2];
    struct au_port *prev;
    struct au_port *next;
    H mutex_id;
    UB no_data;
    UB pad2;
} au_port;

typedef struct au_lbuf {
    UB *base;
    UW size;
    UB *rp;
    UB *wp;
    UW filled;
    UW pos;
    UW end;
} au_lbuf;

typedef struct au_lbuf_pair {
    au_lbuf *first;
    au_lbuf *second;
} au_lbuf_pair;

typedef struct au_link {
    au_port *writers;
    au_port *readers;
    au_lbuf_pair *pair;
    H writers_mtx;
    H readers_mtx;
} au_link;

// ---- buffer units ----
au_buf_unit *abu_create(UW count, UW unit_bytes);
int abu_create_at(au_buf_unit *u, void *dtq_area, void *desc_area, void *data_area, UW unit_bytes, UW count);
// Sizes of the areas abu_create_at needs (the pools keep an 8-byte header per block).
UW abu_desc_area_bytes(UW count);
UW abu_data_area_bytes(UW unit_bytes, UW count);
void abu_delete(au_buf_unit *u);
int abu_resize(au_buf_unit *u, UW count, UW unit_bytes, ID heap);
int abu_rcv(au_buf_unit *u);
au_buf_desc *abu_get_free(au_buf_unit *u);   // (au_buf_desc *)-1 or -2 on failure
void abu_release(au_buf_unit *u, au_buf_desc *d);
void abu_send(au_buf_unit *u, au_buf_desc *d, UW bytes);
UW abu_samples_readable(const au_buf_unit *u);
UW abu_samples_writable(const au_buf_unit *u);
UW abu_desc_queued(const au_buf_unit *u);
UW abu_desc_free(const au_buf_unit *u);
int abu_chk_readable(const au_buf_unit *u, UW n);
int abu_chk_writable(const au_buf_unit *u, UW n);
int abu_chk_free(const au_buf_unit *u, UW n);
// Writes `samples` per plane of the planar source (plane stride src_plane) into the node's unit,
// only while the node's input port is enabled; `last` pads and marks the final block. Returns
// the samples per plane written (0 when dropped).
UW abu_write(au_node *n, const W *src, UW bytes_per_sample, UW src_plane, UW samples, UW planes, UW last);
// Reads `samples` per plane into the planar destination (plane stride dst_plane); stops at the
// end of a last-of-frame block (setting *lof 1). Returns the samples per plane read.
UW abu_read(au_node *n, W *dst, UW bytes_per_sample, UW dst_plane, UW max_planes, UW *lof, UW samples);
// The same without waiting: only what the unit holds (at most `samples`).
UW abu_read_avail(au_node *n, W *dst, UW dst_plane, UW max_planes, UW *lof, UW samples);
int abu_mvto_pcm_one_desc(au_node *n, W *dst, UW dst_plane, UW max_planes, UW *lof);

// ---- ports, nodes and links ----
au_port *au_port_alloc(void);
void au_port_free(au_port *p);
void au_node_init(au_node *n, UB kind, au_buf_unit *u, au_port *in, au_port *out, UB b2, UB b3, UW channels,
                  UW word);
int au_link_init(au_link *l, au_port *writers, au_port *readers, au_lbuf_pair *pair);
void au_list_append(au_port **head, au_port *p, H mutex_id);
void au_list_remove(au_port **head, au_port *p);
void au_link_attach_reader(au_link *l, au_node *n);
void au_link_attach_writer(au_link *l, au_node *n);
void au_link_detach_writer(au_link *l, au_node *n);
void au_link_node(au_link *reader_link, au_link *writer_link, au_node *n);
// Sets a port's state under its list's mutex.
void au_port_set_state(au_port *p, UB state);

// ---- linear buffers ----
au_lbuf *lbuf_create(UW size);
au_lbuf_pair *lbuf_pair_create(UW size_a, UW size_b);
void lbuf_move(au_lbuf_pair *pair);
void lbuf_pad(au_lbuf *b);
void lbuf_reset(au_lbuf *b);

#ifdef __cplusplus
static_assert(sizeof(au_buf_unit) == 56, "au_buf_unit is 56 bytes");
static_assert(sizeof(au_buf_desc) == 28, "au_buf_desc is 28 bytes");
static_assert(sizeof(au_port) == 20, "au_port is 20 bytes");
static_assert(sizeof(au_link) == 16, "au_link is 16 bytes");
static_assert(sizeof(au_lbuf) == 28, "au_lbuf is 28 bytes");
}
#endif
