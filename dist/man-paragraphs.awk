# Takes the empty paragraphs out of scdoc's roff. scdoc opens a paragraph (.P) before every
# block, also where a heading follows at once, and mandoc -Tlint warns of each; groff keeps the
# one before the end of an indented block (.RE) as the blank line between two entries, so that
# one moves after the .RE instead.
/^\.P$/ { pending = 1; next }
/^\.RE( |$)/ { print; next }
{
  if (pending && $0 !~ /^\.(SH|SS)( |$)/ && last !~ /^\.(TH|SH|SS)( |$)/) print ".P"
  pending = 0
  print
  last = $0
}
