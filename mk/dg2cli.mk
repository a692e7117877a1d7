# What dg2's own tests need beyond the build: bindfs for a FUSE mount without unnamed temporary
# files (the interrupted batches; they use a test switch alone where FUSE is not at hand), and
# file(1) for the magic fragment data/dg2.magic.
DEB_PACKAGES += bindfs file
