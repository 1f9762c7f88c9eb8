;redcode-94
;name Sitter
;strategy one line that jumps to itself: never attacks, so it can only tie or lose
;assert 1
        jmp     $0
        end
