# Sums, from `callgrind_annotate --inclusive=no --tree=caller` output, the
# instructions of the driver: the code of namespace zel and of src/ (the
# platform's declarations aside), and the C library routines it calls (memcpy
# and its kind, as far as the driver called them). Prints the sum, and with
# -v all=1 every instruction of the span instead.

function cost(line,    n) {
    n = line
    sub(/^[ \t]*/, "", n)
    sub(/[ \t].*/, "", n)
    gsub(/,/, "", n)
    return n + 0
}
# The function part of "file:function [object]".
function place(line,    p) {
    p = line
    sub(/^[ \t]*[0-9,]+ \([ 0-9.]+%\)[ \t]*[<*]?[ \t]*/, "", p)
    return p
}
function isDriver(p,    fn) {
    fn = p
    sub(/^[^:]*:/, "", fn)
    if (fn ~ /^zel::/)
        return 1
    return p ~ /\/src\// && p !~ /\/src\/platform\//
}

/PROGRAM TOTALS/ { total = cost($0) }
/ < / { callers[++n] = $0; next }
/ \* / {
    p = place($0)
    if (isDriver(p))
        driver += cost($0)
    else if (p ~ /libc\.so/)
        for (i = 1; i <= n; ++i)
            if (isDriver(place(callers[i])))
                driver += cost(callers[i])
    n = 0
    next
}
/^$/ { n = 0 }
END { print (all ? total : driver) + 0 }
