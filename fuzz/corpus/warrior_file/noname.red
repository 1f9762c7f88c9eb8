;redcode-94
;strategy an imp without a name line (pMARS calls it "Unknown by Anonymous")
;assert 1
        mov.i   $0, $1
        end
