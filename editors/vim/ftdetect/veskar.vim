" Orvelle's Demo Engine show scripts: veskar.demo, and other *.demo files
" that read like one (vim's own rules take *.demo for Maxima).
autocmd BufRead,BufNewFile veskar.demo set filetype=veskar
autocmd BufRead,BufNewFile *.demo
      \ if expand('<afile>:t') !=# 'veskar.demo' &&
      \    join(getline(1, 60)) =~# '\<\%(texture\|loadobj\|loadblobobj\)\>\|//\s*tempo\>' |
      \   set filetype=veskar |
      \ endif
