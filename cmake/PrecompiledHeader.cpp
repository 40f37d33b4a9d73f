// The precompiled header's own target compiles this, so the header is made once a tree.
