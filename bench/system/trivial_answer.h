/* trivial_answer.h: the answer of the trivial programs of the load
 * comparisons (trivial.c, and the resident responders of bench/resident/):
 * the header and a fixed banner fragment of the ad server's shape. */
#ifndef TRIVIAL_ANSWER_H
#define TRIVIAL_ANSWER_H

static const char TRIVIAL_ANSWER[] =
    "Content-type:  text/html\n\n"
    "\n<!-- GROUP=defaultgp-->\n"
    "<a href=\"/cgi-bin/redirect.exe/17?AD=acct250\" target=\"_top\"   >"
    "<img src=\"/cgi-bin/pictor.exe/17?AD=acct250\"   border=0  alt=\"Account 250\"  "
    "width=468 height=60 ></a>";

#endif
